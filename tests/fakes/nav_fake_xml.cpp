// The tax-authority fake's XML and digests: the published API schema and strict parsing, reading a
// request's elements, writing a reply's start, the service's timestamps, invoice data read as text
// and given back in another form, and the digests and token cipher as OpenSSL makes them.
#include "tests/fakes/nav_fake_internal.h"

#include "core/Core.h"

#include <libxml/parser.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace {

// Reads the whole file as bytes, throwing when it cannot be opened.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("NavFake: cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again: replacing "a" with "aa" in "a" gives "aa", not a loop.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Keeps only the first error; later ones are ignored once text is non-empty. Trailing newlines and
// spaces from libxml2's message are trimmed.
void collect_first_error(void* first, xmlErrorPtr error) {
    auto* text = static_cast<std::string*>(first);
    if (text->empty() && error && error->message) {
        *text = error->message;
        while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    }
}

// xmlNodeGetContent joins all text below the node, so an element with children gives their texts
// run together.
std::string text_of(xmlNodePtr node) {
    if (!node) return "";
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// Only &, < and > are escaped; quotes are left as they are, which suits element content but not
// attribute values.
std::string escaped(const std::string& text) {
    std::string out;
    for (char character : text) {
        if (character == '&') out += "&amp;";
        else if (character == '<') out += "&lt;";
        else if (character == '>') out += "&gt;";
        else out += character;
    }
    return out;
}

// Two digits per byte, high nibble first: 0x3A gives "3A".
std::string upper_hex(const unsigned char* bytes, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t index = 0; index < count; ++index) {
        out += digits[bytes[index] >> 4];
        out += digits[bytes[index] & 15];
    }
    return out;
}

// The hex is twice the digest length: SHA-512 and SHA3-512 give 64 bytes, so 128 characters.
std::string digest(const EVP_MD* md, const std::string& text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), out, &size, md, nullptr) != 1) throw std::runtime_error("EVP_Digest");
    return upper_hex(out, size);
}

}  // namespace

namespace nav_fake {

// ---- schema -------------------------------------------------------------------------------------

// The published schemas import each other by namespace only; libxml2 needs the file names, so the
// copies that are compiled get them. Compiled once per folder and kept for the process (and freed
// with it, so the leak checker sees nothing left behind).
xmlSchemaPtr api_schema(const std::string& folder) {
    using SchemaPtr = std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)>;
    // The cache is shared by every thread, and the lock is held through compiling, so two callers
    // asking for the same folder compile it once.
    static std::mutex mutex;
    static std::map<std::string, SchemaPtr> compiled;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = compiled.find(folder);
    if (found != compiled.end()) return found->second.get();

    xmlInitParser();
    // mkdtemp replaces the XXXXXX in place, writing into the string's buffer.
    std::string dir = (std::filesystem::temp_directory_path() / "tavrin-navschema-XXXXXX").string();
    if (!mkdtemp(dir.data())) throw std::runtime_error("NavFake: mkdtemp failed");
    // All three files are copied because the added schemaLocation names are resolved next to the
    // compiled copy of invoiceApi.xsd.
    for (const char* name : {"invoiceApi.xsd", "invoiceBase.xsd", "common.xsd"}) {
        std::string text = read_text(folder + "/" + name);
        replace_all(text, "<xs:import namespace=\"http://schemas.nav.gov.hu/NTCA/1.0/common\"/>",
                    "<xs:import namespace=\"http://schemas.nav.gov.hu/NTCA/1.0/common\" schemaLocation=\"common.xsd\"/>");
        replace_all(text, "<xs:import namespace=\"http://schemas.nav.gov.hu/OSA/3.0/base\"/>",
                    "<xs:import namespace=\"http://schemas.nav.gov.hu/OSA/3.0/base\" schemaLocation=\"invoiceBase.xsd\"/>");
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt((dir + "/invoiceApi.xsd").c_str());
    std::string problem;
    xmlSchemaSetParserStructuredErrors(parser, collect_first_error, &problem);
    xmlSchemaPtr schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    std::error_code ec;
    // The copies are removed whether or not the schema compiled; removal errors are ignored
    // through `ec`.
    std::filesystem::remove_all(dir, ec);
    if (!schema) throw std::runtime_error("NavFake: the API schema does not compile: " + problem);
    compiled.emplace(folder, SchemaPtr(schema, xmlSchemaFree));
    return schema;
}

// Parses without recovery: a text that is not well-formed (or misuses namespaces) gives null.
DocPtr parse_strict(const std::string& xml) {
    // XML_PARSE_NONET keeps the parser off the network, and the NOERROR and NOWARNING flags keep
    // its messages out of the test output.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "request.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // xmlReadMemory can still return a document that is not namespace-valid, so both property bits
    // are checked.
    if (doc && (!(doc->properties & XML_DOC_WELLFORMED) || !(doc->properties & XML_DOC_NSVALID))) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    return DocPtr(doc, xmlFreeDoc);
}

// Empty means valid. Any nonzero result, including libxml2's internal error, gives the first
// message, or "invalid request" when none was reported.
std::string validate(const std::string& folder, xmlDocPtr doc) {
    xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(api_schema(folder));
    std::string problem;
    xmlSchemaSetValidStructuredErrors(context, collect_first_error, &problem);
    const int rc = xmlSchemaValidateDoc(context, doc);
    xmlSchemaFreeValidCtxt(context);
    if (rc == 0) return "";
    return problem.empty() ? "invalid request" : problem;
}

// ---- reading the request ------------------------------------------------------------------------

bool is_element(xmlNodePtr node, const char* ns, const char* name) {
    // The element must be in that namespace: an unqualified element never matches.
    return node && node->type == XML_ELEMENT_NODE && node->ns && xmlStrEqual(node->ns->href, BAD_CAST ns) &&
           xmlStrEqual(node->name, BAD_CAST name);
}

// The first element of that name below `node`, depth first.
xmlNodePtr find_element(xmlNodePtr node, const char* ns, const char* name) {
    // Pre-order: a child is checked before its descendants, and an earlier sibling's whole subtree
    // before the next sibling. A requestId inside the header is therefore found from the root.
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if (is_element(child, ns, name)) return child;
        if (xmlNodePtr below = find_element(child, ns, name)) return below;
    }
    return nullptr;
}

std::string child_text(xmlNodePtr node, const char* ns, const char* name) {
    return text_of(find_element(node, ns, name));
}

// ---- writing the reply --------------------------------------------------------------------------

std::string element(const std::string& name, const std::string& value) {
    // Only the value is escaped; the name goes in as given.
    return "<" + name + ">" + escaped(value) + "</" + name + ">";
}

// Whole seconds with ".000" always written: 0 gives "1970-01-01T00:00:00.000Z".
std::string utc(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    return buffer;
}

// The start of every reply: root with the service's namespace prefixes, header, result, software.
std::string reply_start(const std::string& root, const std::string& request_id, const std::string& error_code,
                        const std::string& message, std::time_t now) {
    // The header is written before anything else, so its timestamp is the first ns2:timestamp in
    // the reply, which with_front_time relies on. An empty request id is written as UNKNOWN.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    xml += "<" + root + " xmlns=\"" + api_ns + "\" xmlns:ns2=\"" + common_ns + "\" xmlns:ns3=\"" + base_ns +
           "\" xmlns:ns4=\"http://schemas.nav.gov.hu/OSA/3.0/data\">";
    xml += "<ns2:header>" + element("ns2:requestId", request_id.empty() ? "UNKNOWN" : request_id) +
           element("ns2:timestamp", utc(now)) +
           "<ns2:requestVersion>3.0</ns2:requestVersion><ns2:headerVersion>1.0</ns2:headerVersion></ns2:header>";
    xml += "<ns2:result>";
    if (error_code.empty()) {
        xml += "<ns2:funcCode>OK</ns2:funcCode>";
    } else {
        xml += "<ns2:funcCode>ERROR</ns2:funcCode>" + element("ns2:errorCode", error_code) +
               element("ns2:message", message);
    }
    xml += "</ns2:result>";
    xml += "<software><softwareId>NAV-FAKE-SERVER-01</softwareId><softwareName>fake</softwareName>"
           "<softwareOperation>ONLINE_SERVICE</softwareOperation><softwareMainVersion>3.0</softwareMainVersion>"
           "<softwareDevName>tests</softwareDevName><softwareDevContact>tests@localhost</softwareDevContact>"
           "</software>";
    return xml;
}

// Replaces the 24 characters of "YYYY-MM-DDTHH:MM:SS.000Z" after the first tag: with an offset of
// 5 s, "10:55:31.000Z" becomes "10:55:36.000Z". A zero offset, a missing tag or an unreadable time
// leaves the reply unchanged.
std::string with_front_time(std::string reply, std::chrono::seconds offset) {
    const std::string tag = "<ns2:timestamp>";
    const std::size_t at = reply.find(tag);
    std::time_t written = 0;
    std::string digits;
    if (offset.count() == 0 || at == std::string::npos ||
        !timestamp_parts(reply.substr(at + tag.size(), 24), written, digits))
        return reply;
    // The service's timestamps are written whole seconds with three zero decimals (utc).
    return reply.replace(at + tag.size(), 24, utc(written + static_cast<std::time_t>(offset.count())));
}

// An empty result marks an unknown operation, which handle answers with 404.
std::string operation_root(const std::string& operation) {
    static const std::map<std::string, std::string> roots = {{"tokenExchange", "TokenExchangeRequest"},
                                                             {"manageInvoice", "ManageInvoiceRequest"},
                                                             {"queryTaxpayer", "QueryTaxpayerRequest"},
                                                             {"queryTransactionStatus", "QueryTransactionStatusRequest"},
                                                             {"queryTransactionList", "QueryTransactionListRequest"},
                                                             {"queryInvoiceCheck", "QueryInvoiceCheckRequest"},
                                                             {"queryInvoiceData", "QueryInvoiceDataRequest"}};
    auto found = roots.find(operation);
    return found == roots.end() ? "" : found->second;
}

// "2019-09-11T10:55:31.440Z" (schema-checked already) as seconds since 1970 and as the 14 digits that
// enter the signature.
bool timestamp_parts(const std::string& timestamp, std::time_t& seconds, std::string& digits) {
    // The fraction and zone are not read; timegm takes the fields as UTC.
    // "2019-09-11T10:55:31.440Z" gives the digits "20190911105531".
    std::tm tm{};
    if (timestamp.size() < 20 || std::sscanf(timestamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon,
                                             &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    seconds = timegm(&tm);
    digits = timestamp.substr(0, 4) + timestamp.substr(5, 2) + timestamp.substr(8, 2) + timestamp.substr(11, 2) +
             timestamp.substr(14, 2) + timestamp.substr(17, 2);
    return true;
}

// The text of the first element of that name in a reply the fake made.
std::string element_text(const std::string& xml, const std::string& name) {
    // Matches only a bare opening tag without attributes; it pairs the first opening with the
    // first closing tag and gives "" when either is missing or the closing one comes first.
    const std::size_t from = xml.find("<" + name + ">");
    const std::size_t to = xml.find("</" + name + ">");
    if (from == std::string::npos || to == std::string::npos || to < from) return "";
    return xml.substr(from + name.size() + 2, to - from - name.size() - 2);
}

// The invoice number in Base64 invoice data: found as text, so that data the invoice schema would
// refuse still gets its number (the fake checks the API, not the invoice data).
std::string invoice_number(const std::string& data) {
    // EVP_DecodeBlock never writes more than the input size, so the buffer suffices; an error
    // result leaves the text empty and the number "". 15 is the length of "<invoiceNumber>".
    std::string decoded(data.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                       reinterpret_cast<const unsigned char*>(data.data()),
                                       static_cast<int>(data.size()));
    decoded.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::size_t from = decoded.find("<invoiceNumber>");
    const std::size_t to = decoded.find("</invoiceNumber>");
    if (from == std::string::npos || to == std::string::npos) return "";
    return decoded.substr(from + 15, to - from - 15);
}

}  // namespace nav_fake

using namespace nav_fake;

// "not well-formed" for a text that does not parse strictly, otherwise the schema check's result,
// empty when valid.
std::string NavFake::schema_problem(const std::string& schema_folder, const std::string& xml) {
    DocPtr doc = parse_strict(xml);
    if (!doc) return "not well-formed";
    return validate(schema_folder, doc.get());
}

std::string NavFake::sha512_upper(const std::string& text) {
    return digest(EVP_sha512(), text);
}

std::string NavFake::sha3_512_upper(const std::string& text) {
    return digest(EVP_sha3_512(), text);
}

// The key is cut or zero-padded to exactly 16 bytes. AES-128-ECB with the default padding adds 1
// to 16 bytes, which the extra 32 bytes of buffer cover: a 20-byte token gives 32 cipher bytes and
// 44 Base64 characters.
std::string NavFake::encrypted_token(const std::string& token, const std::string& key) {
    std::string key16 = key.substr(0, 16);
    key16.resize(16, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key16.data()),
                       nullptr);
    std::string cipher(token.size() + 32, '\0');
    int written = 0, final_written = 0;
    EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(cipher.data()), &written,
                      reinterpret_cast<const unsigned char*>(token.data()), static_cast<int>(token.size()));
    EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(cipher.data()) + written, &final_written);
    cipher.resize(static_cast<std::size_t>(written + final_written));
    // Four characters per three bytes, plus one for the terminating NUL that EVP_EncodeBlock
    // writes; the resize then drops it.
    std::string encoded(4 * ((cipher.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(cipher.data()),
                                       static_cast<int>(cipher.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

// The data is resized to the length base64_decode returns, then rewritten as text and encoded
// again.
std::string NavFake::in_another_form(const std::string& base64_data) {
    std::string xml = base64_data;
    xml.resize(base64_decode(xml.size(), xml.data()));
    // Amounts without trailing zeros: 1200.00 as 1200, 12.50 as 12.5.
    static const std::regex amount("(Amount[A-Za-z]*>)(-?[0-9]+)\\.([0-9]*?)0*<");
    // For "<invoiceNetAmount>1200.00<" the lazy fraction matches nothing and 0* takes "00",
    // leaving "1200.<"; for "12.50" the fraction grows to "5" and gives "12.5<".
    xml = std::regex_replace(xml, amount, "$1$2.$3<");
    static const std::regex bare_point("(Amount[A-Za-z]*>-?[0-9]+)\\.<");
    // Drops the point left bare when every decimal was a zero.
    xml = std::regex_replace(xml, bare_point, "$1<");
    // The issue date before the number.
    static const std::regex number_then_date("(<invoiceNumber>[^<]*</invoiceNumber>)\\s*(<invoiceIssueDate>[^<]*</invoiceIssueDate>)");
    // Swaps only an issue date that directly follows the number, dropping the whitespace between
    // them.
    xml = std::regex_replace(xml, number_then_date, "$2$1");
    // Indented, with a declaration of its own.
    static const std::regex declaration("^<\\?xml[^>]*\\?>\\s*");
    // The data's own declaration is dropped so that only the one added below remains.
    xml = std::regex_replace(xml, declaration, "");
    static const std::regex line_end("\n");
    // Every newline gains four spaces, so every line after the first is indented.
    xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + std::regex_replace(xml, line_end, "\n    ");
    return base64_encode(xml);
}
