// What makes invoice data the same invoice whatever layout or form the authority gives it back in:
// the digest of its content without the blanks between elements, and the material of what it is
// (parties, dates, currency and totals per rate).
#include "core/Core.h"
#include "core/nav/xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// An amount as whole hundredths, however it is written ("1200", "1200.0", "1200.00"); what is no
// number stays as it is written, equal only to the same text.
std::string amount_cents(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return text;
    return std::to_string(std::llround(value * 100));
}

// The parts of a tax number container, joined: "12345678-2-41", or the foreign number it holds.
std::string tax_number_of(const std::string& container) {
    std::string number = xml_tag_value(container, "taxpayerId");
    for (const char* part : {"vatCode", "countyCode"}) {
        const std::string value = xml_tag_value(container, part);
        if (!value.empty()) number += "-" + value;
    }
    for (const char* other : {"communityVatNumber", "thirdStateTaxId"}) {
        const std::string value = xml_tag_value(container, other);
        if (!value.empty()) number += (number.empty() ? "" : "/") + value;
    }
    return number;
}

}  // namespace

std::string nav_content_digest(const std::string& invoice_xml) {
    // The content without the declaration and the blanks between elements: the same invoice data
    // given back in another layout is still known as the same.
    std::string_view text = invoice_xml;
    if (text.substr(0, 5) == "<?xml") {
        const std::size_t end = text.find("?>");
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t blank_from = std::string::npos;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (blank) {
            if (blank_from == std::string::npos) blank_from = at;
            continue;
        }
        // Blanks between two elements go; blanks inside a text stay.
        if (blank_from != std::string::npos && !(c == '<' && (out.empty() || out.back() == '>')))
            out.append(text.substr(blank_from, at - blank_from));
        blank_from = std::string::npos;
        out += c;
    }
    return sha3_512_hex(out);
}

std::string nav_invoice_material(const std::string& invoice_xml) {
    const std::string number = xml_tag_value(invoice_xml, "invoiceNumber");
    const std::vector<std::string> summaries = xml_elements(invoice_xml, "invoiceSummary");
    if (number.empty() || summaries.empty()) return "";
    auto first = [&invoice_xml](const char* name) {
        const std::vector<std::string> found = xml_elements(invoice_xml, name);
        return found.empty() ? std::string() : found.front();
    };
    auto cents = [](const std::string& container, const char* name) {
        return amount_cents(xml_tag_value(container, name));
    };
    std::string material = "number=" + number + "\nreference=" + xml_tag_value(invoice_xml, "originalInvoiceNumber") +
                           "\nsupplier=" + tax_number_of(first("supplierTaxNumber")) +
                           "\ncustomer=" + tax_number_of(first("customerVatData")) +
                           "\nissued=" + xml_tag_value(invoice_xml, "invoiceIssueDate") +
                           "\ndelivered=" + xml_tag_value(invoice_xml, "invoiceDeliveryDate") +
                           "\ncurrency=" + xml_tag_value(invoice_xml, "currencyCode");
    // Per rate, in the order of the rates, whatever order the data lists them in.
    std::vector<std::string> rates;
    for (const std::string& by_rate : xml_elements(summaries.front(), "summaryByVatRate")) {
        const std::vector<std::string> rate_elements = xml_elements(by_rate, "vatRate");
        const std::string rate = rate_elements.empty() ? std::string() : rate_elements.front();
        std::string label = xml_tag_value(rate, "vatPercentage");
        if (!label.empty()) label = "percent " + cents(rate, "vatPercentage");
        for (const char* kind : {"case", "vatDomesticReverseCharge", "marginSchemeIndicator", "vatContent"}) {
            const std::string value = xml_tag_value(rate, kind);
            if (!value.empty()) label += std::string(kind) + " " + value;
        }
        rates.push_back("rate=" + label + " net=" + cents(by_rate, "vatRateNetAmount") +
                        " vat=" + cents(by_rate, "vatRateVatAmount") + " gross=" + cents(by_rate, "vatRateGrossAmount"));
    }
    std::sort(rates.begin(), rates.end());
    for (const std::string& rate : rates) material += "\n" + rate;
    material += "\nnet=" + cents(summaries.front(), "invoiceNetAmount") +
                "\nvat=" + cents(summaries.front(), "invoiceVatAmount") +
                "\ngross=" + cents(summaries.front(), "invoiceGrossAmount");
    return material;
}
