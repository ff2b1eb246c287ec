// A document's amounts added up by tax, and the money limits the invoice data can carry.
#pragma once

#include <map>
#include <string>

// A document's amounts added up by tax: per summary label (byte order) and in total.
struct TaxSummary {
    std::map<std::string, double> net;
    std::map<std::string, double> tax;
    std::map<std::string, double> gross;
    double total_net = 0;
    double total_tax = 0;
    double total_gross = 0;
};

namespace store {

// What of a line the invoice data cannot carry (Core::line_limit).
enum class LineLimit { Fits, Quantity, Price, Amount };

// A total of a document beyond the money limit of the line amounts (Core::totals_limit): the
// document's net, tax or gross total (`label` empty) or that of one tax label, in the document's
// currency or, when only there (`converted`), in the home currency at the document's exchange rate.
struct TotalLimit {
    enum class Kind { Net, Tax, Gross };
    Kind kind;
    std::string label;
    bool converted;
};

}  // namespace store
