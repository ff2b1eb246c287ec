// The document page in parts: the editor's preview replaces only the parts a change touched.
#pragma once

#include "core/store/store_read.h"
#include "json11/json11.hpp"

#include <string>
#include <vector>

class Core;

struct DocumentPageParts {
    int mode = 0;
    // False for the empty document's page, which has no parts.
    bool paged = false;
    // Style, scripts, the column head and the first page's opening: a change here redraws the page.
    std::string frame;
    // The header block and the header note.
    std::string header;
    // The column head cells, repeated on every page the lines run onto.
    std::string table_head;
    // Each line's row group after its row opening (which carries the line's index).
    std::vector<std::string> rows;
    // The summary's head and body.
    std::string summary;
    std::string end;
    // The lines the rows were made from, and everything else a row depends on.
    json11::Json::array source_lines;
    std::string row_context;
    // Why the settings or the stock the page is made from could not be read: then nothing else of it
    // is set, and no page is to be shown or printed from it.
    StoreFailure failure = StoreFailure::none;

    // The whole page, as the renderer gives it.
    std::string whole() const;
};

// The settings are read once for the page; a refusal gives parts with only `failure` set.
// `earlier`, when given, lends its rows of lines that have not changed (the same line and context).
DocumentPageParts document_page_parts(Core& core, int mode, const json11::Json& document, const json11::Json& lines,
                                      const std::string& extra, const DocumentPageParts* earlier = nullptr);

// The whole page of a document, or why the store refused what it is made from.
store::StoreRead<std::string> document_page(Core& core, int mode, const json11::Json& document,
                                            const json11::Json& lines, const std::string& extra);

// The script that turns a preview showing `shown` (marked `from`) into one showing `next` (marked
// `to`), with `stamp` at the foot of every page; empty when only writing the whole page can.
std::string page_update_script(const DocumentPageParts& shown, const DocumentPageParts& next, const std::string& stamp,
                               long from, long to);
