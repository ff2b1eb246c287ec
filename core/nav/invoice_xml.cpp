// The tax authority's InvoiceData document (Online Számla 3.0) of a saved invoice: head, parties,
// lines with their VAT classes and the summary. One element per line, no indentation; every value
// is XML-escaped, so a stored text can never change the document's structure.
#include "core/Core.h"
#include "core/nav/xml.h"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>

using json11::Json;

namespace {

constexpr const char* base_namespace = "http://schemas.nav.gov.hu/OSA/3.0/base";
constexpr const char* data_namespace = "http://schemas.nav.gov.hu/OSA/3.0/data";
constexpr const char* instance_namespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* common_namespace = "http://schemas.nav.gov.hu/NTCA/1.0/common";

const std::map<std::string, std::string>& vat_exemption_reasons() {
    static const std::map<std::string, std::string> reasons = {
        {"AAM", "Alanyi adómentes | XIII. fejezet"},
        {"TAM", "\"Tárgyi adómentes\" ill. a közérdekű speciális tekintettel adómentes | 85. §, 86. §"},
        {"KBAET", "Adómentes Közösségen belüli termékértékesítés, új közlekedési eszköz nélkül | 89. §"},
        {"KBAUK", "Adómentes Közösségen belüli új közlekedési eszköz értékesítés | 89. § (2)"},
        {"EAM",
         "Adómentes termékértékesítés a Közösség területén kívülre (termékexport harmadik országba) | 98-109. §"},
        {"NAM", "Egyéb nemzetközi ügyletekhez kapcsolódó megállapított adómentesség jogcímen | 110-118. §"},
        {"ATK", "Áfa tárgyi hatályán kívül | 2-3. §"},
        {"EUFAD37", "Áfa tv. 37. §-a alapján másik tagállamban teljesített, fordítottan adózó ügylet"},
        {"EUFADE", "Másik tagállamban teljesített, nem az Áfa tv. 37. §-a alá tartozó, fordítottan adózó ügylet"},
        {"EUE", "Másik teljesített, fordítottan ügylet tagállamban nem adózó"},
        {"HO", "Harmadik országban teljesített ügylet"},
        {"FAD", "Belföldi fordított adózás | 142. §"},
        {"KAH", "Különbözet szerinti szabályozás - Használt cikkek"},
        {"KAM", "Különbözet szerinti szabályozás - Műalkotások"},
        {"KAR", "Különbözet szerinti szabályozás - Gyűjtemény darabok, régiségek"},
    };
    return reasons;
}

const std::map<std::string, std::string>& nav_unit_codes() {
    static const std::map<std::string, std::string> codes = {
        {"darab", "PIECE"},         {"kilogramm", "KILOGRAM"},  {"tonna", "TON"},
        {"kilowatt ora", "KWH"},    {"nap", "DAY"},             {"ora", "HOUR"},
        {"perc", "MINUTE"},         {"honap", "MONTH"},         {"liter", "LITER"},
        {"kilometer", "KILOMETER"}, {"kobmeter", "CUBIC_METER"}, {"meter", "METER"},
        {"folyometer", "LINEAR_METER"}, {"karton", "CARTON"},  {"csomag", "PACK"},
    };
    return codes;
}

// Fixed-point text with `decimals` digits after ".", rounded as printf's %.*f rounds, in any locale.
std::string fixed(double value, int decimals) {
    // The buffer holds any double in fixed notation: the largest takes 309 digits before the
    // point, plus at most the 6 decimals asked for here. On a failure the text is "0". Example:
    // fixed(0.27, 2) gives "0.27" and fixed(1, 6) gives "1.000000".
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc()) return "0";
    return std::string(buffer, end);
}

// Each '&' becomes a blank: "A&B Kft" is written as "A B Kft". It is applied to the party names
// and line descriptions only, and each of those values is still escaped by Writer::element.
std::string without_ampersands(std::string text) {
    for (char& c : text)
        if (c == '&') c = ' ';
    return text;
}

// Writes the document line by line.
class Writer {
public:
    // Every call adds exactly one line ending with '\n'. Texts passed here directly are written
    // unescaped, so only fixed markup goes through line().
    void line(std::string_view text) {
        out_ += text;
        out_ += '\n';
    }
    void open(std::string_view name) { line("<" + std::string(name) + ">"); }
    void close(std::string_view name) { line("</" + std::string(name) + ">"); }
    // An element with text content, the value escaped.
    void element(std::string_view name, std::string_view value) {
        out_ += '<';
        out_ += name;
        out_ += '>';
        out_ += xml_escaped(value);
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }
    // Moves the text out and leaves the writer's buffer in a moved-from state, so call it once,
    // after the root element is closed.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// The tax number cut into its three parts by position, when it has the 13 characters of 12345678-9-10.
void tax_number_parts(Writer& w, const std::string& number) {
    // Any other length writes nothing and leaves the container empty. Example: "12345678-9-10"
    // gives taxpayerId "12345678", vatCode "9" and countyCode "10". The characters at positions 8
    // and 10 are skipped without being checked.
    if (number.size() != 13) return;
    w.element("base:taxpayerId", number.substr(0, 8));
    w.element("base:vatCode", number.substr(9, 1));
    w.element("base:countyCode", number.substr(11, 2));
}

// The prefix chooses the party's keys, e.g. "supplier_" + "city" reads "supplier_city". A missing
// key reads as json11's empty string, so the element is still written, just empty.
void simple_address(Writer& w, const std::string& container, const Json::object& document, const std::string& prefix) {
    const Json doc(document);
    w.open(container);
    w.open("base:simpleAddress");
    w.element("base:countryCode", doc[prefix + "country_code"].string_value());
    w.element("base:postalCode", doc[prefix + "postcode"].string_value());
    w.element("base:city", doc[prefix + "city"].string_value());
    w.element("base:additionalAddressDetail", doc[prefix + "street"].string_value());
    w.close("base:simpleAddress");
    w.close(container);
}

// The VAT class lines of a tax code; false when the code is none of the classified ones.
bool vat_class(Writer& w, const std::string& code) {
    // Every code in these two lists has an entry in vat_exemption_reasons, so the at() lookup in
    // reason_block finds its text.
    static const char* const exemptions[] = {"AAM", "TAM", "KBAET", "KBAUK", "EAM", "NAM"};
    static const char* const out_of_scope[] = {"ATK", "EUFAD37", "EUFADE", "EUE", "HO"};
    auto reason_block = [&](const char* container) {
        w.open(container);
        w.element("case", code);
        w.element("reason", vat_exemption_reasons().at(code));
        w.close(container);
    };
    // The codes are tried in order: exemptions, then out-of-scope codes, then reverse charge, then
    // the three margin schemes. On false the caller writes vatPercentage in place of a class.
    for (const char* c : exemptions)
        if (code == c) return reason_block("vatExemption"), true;
    for (const char* c : out_of_scope)
        if (code == c) return reason_block("vatOutOfScope"), true;
    if (code == "FAD") return w.line("<vatDomesticReverseCharge>true</vatDomesticReverseCharge>"), true;
    if (code == "KAH") return w.line("<marginSchemeIndicator>SECOND_HAND</marginSchemeIndicator>"), true;
    if (code == "KAM") return w.line("<marginSchemeIndicator>ARTWORK</marginSchemeIndicator>"), true;
    if (code == "KAR") return w.line("<marginSchemeIndicator>ANTIQUES</marginSchemeIndicator>"), true;
    return false;
}

// The percentage of a summary label that is no VAT code: the number it begins with; a label
// without one (a user's own summary name) takes the rate of the tax that carries that label.
double summary_rate(const std::string& key, const Json::array& taxes) {
    // Leading blanks and tabs are skipped. The scan then passes over signs and points until the
    // first digit. Any other character first means the label is not a number.
    const char* start = key.c_str();
    while (*start == ' ' || *start == '\t') ++start;
    bool has_digit = false;
    for (const char* p = start; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            has_digit = true;
            break;
        }
        if (*p != '+' && *p != '-' && *p != '.') break;
    }
    if (has_digit) {
        float value = 0;
        // std::from_chars does not take a leading '+', so it is stepped over. Example: "27%"
        // parses as 27 and yields 0.27. If parsing fails, the label is looked up among the taxes
        // instead.
        auto result = std::from_chars(start + (*start == '+'), key.c_str() + key.size(), value);
        if (result.ec == std::errc()) return static_cast<double>(value / 100);
    }
    // A tax with a second rate is matched by "name | summary name", taking its first or second
    // rate. Example: name "X" with summary_name "A" and rate 18 matches "X | A" as 0.18. Other
    // taxes match their summary_name alone. A label that matches nothing yields 0.
    for (const Json& tax : taxes) {
        const std::string& name = tax["name"].string_value();
        if (tax["rate2"].number_value() > 0) {
            if (key == name + " | " + tax["summary_name"].string_value()) return tax["rate"].number_value() / 100;
            if (key == name + " | " + tax["summary_name2"].string_value()) return tax["rate2"].number_value() / 100;
        } else if (key == tax["summary_name"].string_value()) {
            return tax["rate"].number_value() / 100;
        }
    }
    return 0;
}

std::string payment_method(const std::string& payment_name) {
    // The name is folded before the substring tests, and the first one that matches wins. An empty
    // result leaves paymentMethod out of the document.
    const std::string folded = to_lower(remove_diacritics(payment_name));
    if (folded.find("atutalas") != std::string::npos) return "TRANSFER";
    if (folded.find("keszpenz") != std::string::npos) return "CASH";
    if (folded.find("bankkartya") != std::string::npos) return "CARD";
    return "";
}

}  // namespace

bool is_cancelling_invoice(double net_total, const Json::object& document) {
    // The reference must be a JSON string. A reference stored as a number or null does not make
    // the invoice a cancelling one.
    auto reference = document.find("reference_recordName");
    return net_total < 0 && reference != document.end() && reference->second.is_string() &&
           !reference->second.string_value().empty();
}

namespace {

// The document of an invoice, from the tax classes, units and supplier settings it names.
std::string invoice_data_text(Core& core, const std::vector<Json>& lines, const Json::object& document,
                              const std::string& pdf_base64, const Json::array& taxes, const Json::array& units,
                              const Json& supplier_setting) {
    const Json doc(document);
    // The summary is computed once. Its net total decides whether this is a modification, and its
    // per-key maps fill the summary section at the end.
    const TaxSummary summary = core.tax_summary(Json(lines), taxes);
    const bool modification = is_cancelling_invoice(summary.total_net, document);
    // Every amount with a HUF counterpart is multiplied by this rate. A missing exchange_rate
    // reads as 0.
    const double rate = doc["exchange_rate"].number_value();
    // The reference points into doc, which lives until the function returns, or to json11's static
    // empty string.
    auto text = [&doc](const char* name) -> const std::string& { return doc[name].string_value(); };

    Writer w;
    w.line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // The data elements go in the default namespace. The address and tax-number parts use the
    // base: prefix bound here.
    w.line(std::string("<InvoiceData xmlns:base=\"") + base_namespace + "\" xmlns=\"" + data_namespace +
           "\" xmlns:xsi=\"" + instance_namespace + "\" xmlns:common=\"" + common_namespace +
           "\" xsi:schemaLocation=\"" + data_namespace + " invoiceData.xsd\">");
    w.element("invoiceNumber", text("number_formatted"));
    w.element("invoiceIssueDate", text("issue_date"));
    w.line("<completenessIndicator>false</completenessIndicator>");
    w.open("invoiceMain");
    w.open("invoice");
    // A cancelling invoice points back to the original's number, always with modificationIndex 1,
    // and each of its lines gets a lineModificationReference below.
    if (modification) {
        w.open("invoiceReference");
        w.element("originalInvoiceNumber", text("reference_number_formatted"));
        w.line("<modifyWithoutMaster>false</modifyWithoutMaster>");
        w.line("<modificationIndex>1</modificationIndex>");
        w.close("invoiceReference");
    }

    // --- head: supplier, customer, details
    w.open("invoiceHead");
    w.open("supplierInfo");
    w.open("supplierTaxNumber");
    tax_number_parts(w, text("supplier_identifier_number"));
    w.close("supplierTaxNumber");
    w.element("supplierName", without_ampersands(text("supplier_name")));
    simple_address(w, "supplierAddress", document, "supplier_");
    w.close("supplierInfo");

    w.open("customerInfo");
    const std::string& status = text("client_status");
    const std::string& client_number = text("client_identifier_number");
    bool with_name = false;
    // DOMESTIC and VENDOR are both reported as DOMESTIC with a tax number, but only DOMESTIC adds
    // a name and address. COMMUNITY and THIRD_STATE become OTHER with the number written as given.
    // A private person is named only when a PDF goes along. Any other status writes no
    // customerVatStatus and no name.
    if (status == "DOMESTIC" || status == "VENDOR") {
        w.line("<customerVatStatus>DOMESTIC</customerVatStatus>");
        w.open("customerVatData");
        w.open("customerTaxNumber");
        tax_number_parts(w, client_number);
        w.close("customerTaxNumber");
        w.close("customerVatData");
        with_name = status == "DOMESTIC";
    } else if (status == "COMMUNITY" || status == "THIRD_STATE") {
        w.line("<customerVatStatus>OTHER</customerVatStatus>");
        w.open("customerVatData");
        w.element(status == "COMMUNITY" ? "communityVatNumber" : "thirdStateTaxId", client_number);
        w.close("customerVatData");
        with_name = true;
    } else if (status == "PRIVATE_PERSON") {
        w.line("<customerVatStatus>PRIVATE_PERSON</customerVatStatus>");
        with_name = !pdf_base64.empty();
    }
    if (with_name) {
        w.element("customerName", without_ampersands(text("client_name")));
        simple_address(w, "customerAddress", document, "client_");
    }
    w.close("customerInfo");

    w.open("invoiceDetail");
    w.line("<invoiceCategory>NORMAL</invoiceCategory>");
    w.element("invoiceDeliveryDate", text("delivery_date"));
    // The indicator texts are copied from the supplier setting as stored. A missing one gives an
    // empty element.
    w.element("smallBusinessIndicator", supplier_setting["small_business_indicator"].string_value());
    w.element("currencyCode", text("currency_code"));
    w.element("exchangeRate", fixed(rate, 6));
    const std::string method = payment_method(text("payment_name"));
    if (!method.empty()) w.element("paymentMethod", method);
    w.element("paymentDate", text("due_date"));
    w.element("cashAccountingIndicator", supplier_setting["cash_accounting_indicator"].string_value());
    w.line("<invoiceAppearance>PAPER</invoiceAppearance>");
    // The PDF block is written only for a non-empty base64 text, which is the same condition that
    // names a private buyer above.
    if (!pdf_base64.empty()) {
        w.open("additionalInvoiceData");
        w.line("<dataName>BASE64_PDF</dataName>");
        w.line("<dataDescription>PDF</dataDescription>");
        w.element("dataValue", pdf_base64);
        w.close("additionalInvoiceData");
    }
    w.close("invoiceDetail");
    w.close("invoiceHead");

    // --- lines
    w.open("invoiceLines");
    w.line("<mergedItemIndicator>false</mergedItemIndicator>");
    const std::size_t count = lines.size();
    for (std::size_t i = 0; i < count; ++i) {
        // A line that is not an object is read as an empty one, so its fields read as empty texts
        // and zeros.
        const Json line = lines[i].is_object() ? lines[i] : Json(Json::object{});
        const Json tax(find_object(taxes, true, "id", line["tax_id"].string_value()));
        const Json unit(find_object(units, true, "id", line["unit_id"].string_value()));
        // Each amount comes from Core::line_amount for this line and the whole tax list; the two
        // codes choose which amount it gives.
        auto amount = [&](short kind, short mode) { return core.line_amount(kind, mode, line, taxes); };

        w.open("line");
        w.element("lineNumber", std::to_string(i + 1));
        if (modification) {
            w.open("lineModificationReference");
            w.element("lineNumberReference", std::to_string(count + i + 1));
            w.line("<lineOperation>CREATE</lineOperation>");
            w.close("lineModificationReference");
        }
        w.line("<lineExpressionIndicator>true</lineExpressionIndicator>");
        std::string nature = line["item_type"].string_value();
        // INVENTORY_TRACKING is reported as PRODUCT, and an empty type as OTHER. Any other stored
        // type is written as it is.
        if (nature == "INVENTORY_TRACKING") nature = "PRODUCT";
        if (nature.empty()) nature = "OTHER";
        w.element("lineNatureIndicator", nature);
        const Json& item_name = line["item_name"];
        w.element("lineDescription",
                  without_ampersands(item_name.is_string() ? item_name.string_value() : line["name"].string_value()));
        w.element("quantity", fixed(line["quantity"].number_value(), 6));

        const std::string& unit_name = unit["name"].string_value();
        // The unit name is folded the same way as payment names before the lookup. A name not in
        // the table, e.g. "doboz", is written as OWN with the name as stored, and an empty name
        // gives OWN with an empty own unit.
        auto code = nav_unit_codes().find(to_lower(remove_diacritics(unit_name)));
        if (code != nav_unit_codes().end()) {
            w.element("unitOfMeasure", code->second);
        } else {
            w.line("<unitOfMeasure>OWN</unitOfMeasure>");
            w.element("unitOfMeasureOwn", unit_name);
        }

        const double unit_price = amount(0, 0);
        w.element("unitPrice", fixed(unit_price, 6));
        w.element("unitPriceHUF", fixed(unit_price * rate, 6));
        // The discount block is written only for a discount above zero. A RATE discount of 15 is
        // written as 0.1500; any other type writes the negated amount with 2 decimals.
        if (line["discount"].number_value() > 0) {
            w.open("lineDiscountData");
            if (line["discount_type"].string_value() == "RATE")
                w.element("discountRate", fixed(line["discount"].number_value() / 100, 4));
            else
                w.element("discountValue", fixed(-amount(1, 2), 2));
            w.close("lineDiscountData");
        }

        const double net = amount(1, 1);
        const double vat = amount(2, 1);
        const double gross = amount(3, 1);
        w.open("lineAmountsNormal");
        w.open("lineNetAmountData");
        w.element("lineNetAmount", fixed(net, 2));
        w.element("lineNetAmountHUF", fixed(net * rate, 2));
        w.close("lineNetAmountData");
        w.open("lineVatRate");
        // A classified tax name writes its class. Any other writes the rate as a fraction: 27
        // gives "0.27".
        if (!vat_class(w, tax["name"].string_value()))
            w.element("vatPercentage", fixed(tax["rate"].number_value() / 100, 2));
        w.close("lineVatRate");
        w.open("lineVatData");
        w.element("lineVatAmount", fixed(vat, 2));
        w.element("lineVatAmountHUF", fixed(vat * rate, 2));
        w.close("lineVatData");
        w.open("lineGrossAmountData");
        w.element("lineGrossAmountNormal", fixed(gross, 2));
        w.element("lineGrossAmountNormalHUF", fixed(gross * rate, 2));
        w.close("lineGrossAmountData");
        w.close("lineAmountsNormal");
        w.close("line");
    }
    w.close("invoiceLines");

    // --- summary
    auto amount_of = [](const std::map<std::string, double>& amounts, const std::string& key) {
        // A key that is missing from the map counts as 0.0, so its element reads "0.00" and is not
        // left out.
        auto found = amounts.find(key);
        return found == amounts.end() ? 0.0 : found->second;
    };
    // Each amount is followed by its HUF counterpart, whose name adds the suffix, e.g.
    // vatRateNetAmount then vatRateNetAmountHUF.
    auto amount_pair = [&](const char* name, double value) {
        w.element(name, fixed(value, 2));
        w.element(std::string(name) + "HUF", fixed(value * rate, 2));
    };
    w.open("invoiceSummary");
    w.open("summaryNormal");
    // One block is written for each key of the net sums. A key is either a VAT code written as its
    // class, or a label whose percentage summary_rate derives.
    for (const auto& [key, net] : summary.net) {
        w.open("summaryByVatRate");
        w.open("vatRate");
        if (!vat_class(w, key)) w.element("vatPercentage", fixed(summary_rate(key, taxes), 2));
        w.close("vatRate");
        w.open("vatRateNetData");
        amount_pair("vatRateNetAmount", net);
        w.close("vatRateNetData");
        w.open("vatRateVatData");
        amount_pair("vatRateVatAmount", amount_of(summary.tax, key));
        w.close("vatRateVatData");
        w.open("vatRateGrossData");
        amount_pair("vatRateGrossAmount", amount_of(summary.gross, key));
        w.close("vatRateGrossData");
        w.close("summaryByVatRate");
    }
    // The net and VAT totals belong inside summaryNormal, while the gross total has its own block
    // after it.
    amount_pair("invoiceNetAmount", summary.total_net);
    amount_pair("invoiceVatAmount", summary.total_tax);
    w.close("summaryNormal");
    w.open("summaryGrossData");
    amount_pair("invoiceGrossAmount", summary.total_gross);
    w.close("summaryGrossData");
    w.close("invoiceSummary");

    w.close("invoice");
    w.close("invoiceMain");
    w.close("InvoiceData");
    return w.take();
}

}  // namespace

namespace nav {

store::StoreRead<std::string> invoice_data(Core& core, const std::vector<Json>& lines, const Json::object& document,
                                           const std::string& pdf_base64) {
    // The demo account gets a fixed text at once: no setting is read and no document is built.
    if (core.current_account == "DEMO") return store::StoreRead<std::string>::read("ok^1234567890");
    // Data built from settings the store would not give would tell the authority what the invoice is not.
    const store::StoreRead<Json> taxes = core.setting("taxes");
    const store::StoreRead<Json> units = core.setting("units");
    const store::StoreRead<Json> supplier = core.setting("supplier");
    // The settings are checked in the order taxes, units, supplier. The first one that was not
    // read refuses the whole document with its own failure.
    for (const store::StoreRead<Json>* read : {&taxes, &units, &supplier})
        if (!read->found()) return store::StoreRead<std::string>::refused(read->failure());
    // json11's array_items gives an empty array for a setting that is not an array, so its lookups
    // then find nothing.
    return store::StoreRead<std::string>::read(invoice_data_text(core, lines, document, pdf_base64,
                                                                 taxes.found()->array_items(),
                                                                 units.found()->array_items(), *supplier.found()));
}

}  // namespace nav

// The parameters are copies, and nav::invoice_data reads them by reference for the length of the
// call.
std::string Core::nav_invoice_data_xml(std::vector<Json> lines, Json::object document, std::string pdf_base64) {
    // No text at all when the store refused a setting it is built from (nav::invoice_data tells why).
    const store::StoreRead<std::string> data = nav::invoice_data(*this, lines, document, pdf_base64);
    return data.found() ? *data.found() : std::string();
}
