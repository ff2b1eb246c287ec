// What the invoice export leaves out.
#pragma once

#include <string>

// An invoice the export schema cannot carry: its number, the element the schema refused, and
// whether that was one of its numbers (10 digits at most before the point).
struct NavExportLeftOut {
    std::string number_formatted;
    std::string element;
    bool too_many_digits = false;
};
