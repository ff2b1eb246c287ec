// The script that breaks the printable pages and numbers them.
#pragma once

#include <string>

// The page-break and page-number script of the printable pages, inserted verbatim into each.
extern const std::string pagination_script;
