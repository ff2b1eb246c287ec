// Imported texts: every file is read as UTF-8 whatever it was saved in (UTF-16, Windows-1250), and
// every imported text is valid UTF-8 before it is stored: the rows travel on into the cloud records
// and every view.
#include "core/store/import_check.h"
#include "core/store/import_internal.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include <unicode/ucnv.h>

using json11::Json;
using namespace importing;

namespace {

// The length of the well-formed UTF-8 sequence that starts at `at` (no overlong forms, no surrogates,
// nothing above U+10FFFF); 0 when the bytes there are not one.
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    if (c < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// The text with every byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string utf8_mended(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

// `bytes` in the encoding `from`, converted to UTF-8 by ICU (characters it cannot read become U+FFFD).
std::optional<std::string> converted_to_utf8(std::string_view bytes, const char* from) {
    // Every byte of the sources read here gives at most three bytes of UTF-8.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 3 - 16)) return std::nullopt;
    std::string out(bytes.size() * 3 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_convert("UTF-8", from, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                        static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status) || length < 0 || static_cast<std::size_t>(length) > out.size()) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

namespace importing {

bool read_text_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    if (in.bad()) return false;
    std::optional<std::string> decoded;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.erase(0, 3);
        decoded = std::move(bytes);
    } else if (bytes.starts_with("\xFF\xFE")) {
        decoded = converted_to_utf8(std::string_view(bytes).substr(2), "UTF-16LE");
    } else if (bytes.starts_with("\xFE\xFF")) {
        decoded = converted_to_utf8(std::string_view(bytes).substr(2), "UTF-16BE");
    } else if (is_utf8(bytes)) {
        decoded = std::move(bytes);
    } else {
        decoded = converted_to_utf8(bytes, "windows-1250");
    }
    if (!decoded) return false;
    text = is_utf8(*decoded) ? std::move(*decoded) : utf8_mended(*decoded);
    return true;
}

Json valid_texts(const Json& value) {
    if (value.is_string()) return is_utf8(value.string_value()) ? value : Json(utf8_mended(value.string_value()));
    if (value.is_array()) {
        Json::array items;
        items.reserve(value.array_items().size());
        for (const Json& item : value.array_items()) items.push_back(valid_texts(item));
        return Json(std::move(items));
    }
    if (value.is_object()) {
        Json::object members;
        for (const auto& [key, member] : value.object_items())
            members[is_utf8(key) ? key : utf8_mended(key)] = valid_texts(member);
        return Json(std::move(members));
    }
    return value;
}

Json::object valid_record(Json::object record) {
    for (auto& member : record) {
        const Json& value = member.second;
        if ((value.is_string() && !is_utf8(value.string_value())) || value.is_array() || value.is_object())
            member.second = valid_texts(value);
    }
    return record;
}

}  // namespace importing

bool read_import_text(const std::string& path, std::string& text) {
    return read_text_file(path, text);
}
