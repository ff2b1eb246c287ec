// The order of names in the lists: case-blind and accent-aware, by the collator of the user's locale.
#include "core/store/store_internal.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

using json11::Json;

namespace {

// Accented and other non-ASCII letters are placed among the ASCII letters and digits ("anchors") by the
// collator of the user's locale: a unit that the collator finds equal to an anchor sorts with it, any
// other between its neighbouring anchors, ordered there by the collator. Each unit thus gets one fixed
// place, which keeps the order transitive even where ASCII code order and the collator disagree.
class NameCollation {
public:
    static NameCollation& instance() {
        static NameCollation collation;
        return collation;
    }

    // <0, 0 or >0 for two different code units.
    int compare(char16_t x, char16_t y) {
        if ((x < 0x80 && y < 0x80) || !collator_) return static_cast<int>(folded(x)) - static_cast<int>(folded(y));
        unsigned kx = key(x);
        unsigned ky = key(y);
        if (kx != ky) return kx < ky ? -1 : 1;
        if ((kx & 1) == 0) return 0;  // both equal to the same anchor
        return collate(x, y);
    }

private:
    NameCollation() {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open(locale_name().c_str(), &status);
        if (U_FAILURE(status) || !collator_) {
            if (collator_) ucol_close(collator_);
            collator_ = nullptr;
            return;
        }
        // Case-blind, accent-aware.
        ucol_setStrength(collator_, UCOL_SECONDARY);
        // Keep only anchors that the collator orders as their codes do (true for a-z in most locales).
        for (char16_t c : std::u16string(u"0123456789abcdefghijklmnopqrstuvwxyz")) {
            if (anchors_.empty() || collate(anchors_.back(), c) < 0) anchors_.push_back(c);
        }
    }
    ~NameCollation() {
        if (collator_) ucol_close(collator_);
    }

    static std::string locale_name() {
        for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
            const char* value = std::getenv(variable);
            if (!value || !*value) continue;
            std::string name = value;
            name = name.substr(0, name.find_first_of(".@"));
            if (name.empty() || name == "C" || name == "POSIX") break;
            return name;
        }
        return "hu";
    }

    static char16_t folded(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c - 'A' + 'a') : c; }

    int collate(char16_t x, char16_t y) {
        std::lock_guard<std::mutex> lock(mutex_);
        UCollationResult result = ucol_strcoll(collator_, &x, 1, &y, 1);
        return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }

    // Place of a unit: twice the folded code of its anchor (or of the ASCII unit itself), plus one when
    // it sorts after that anchor rather than with it. Units before every anchor sit just below '0'.
    unsigned key(char16_t c) {
        if (c < 0x80) return static_cast<unsigned>(folded(c)) << 1;
        unsigned cached = keys_[c].load(std::memory_order_relaxed);
        if (cached) return cached - 1;
        std::size_t low = 0, high = anchors_.size();  // anchors_[0, low) are <= c
        while (low < high) {
            std::size_t mid = (low + high) / 2;
            if (collate(anchors_[mid], c) <= 0)
                low = mid + 1;
            else
                high = mid;
        }
        unsigned result;
        if (low == 0)
            result = (static_cast<unsigned>('0' - 1) << 1) | 1;
        else
            result = (static_cast<unsigned>(anchors_[low - 1]) << 1) | (collate(anchors_[low - 1], c) == 0 ? 0u : 1u);
        keys_[c].store(static_cast<std::uint16_t>(result + 1), std::memory_order_relaxed);
        return result;
    }

    UCollator* collator_ = nullptr;
    std::mutex mutex_;
    std::u16string anchors_;
    std::array<std::atomic<std::uint16_t>, 65536> keys_;
};

const std::u16string& wide_name_of(const Json::object& row) {
    static const std::u16string empty;
    auto found = row.find("wname");
    return found == row.end() ? empty : found->second.wstring_value();
}

char16_t folded_ascii(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c - 'A' + 'a') : c; }

// Both texts end at their first NUL, as the terminated texts of the original comparison did.
bool less_wide(const std::u16string& x, const std::u16string& y) {
    for (std::size_t i = 0;; ++i) {
        char16_t cx = i < x.size() ? x[i] : 0;
        char16_t cy = i < y.size() ? y[i] : 0;
        if (cx == cy) {
            if (cx == 0) return false;
            continue;
        }
        int order = cx < 0x80 && cy < 0x80 ? static_cast<int>(folded_ascii(cx)) - static_cast<int>(folded_ascii(cy))
                                           : NameCollation::instance().compare(cx, cy);
        if (order != 0) return order < 0;
        if (cx == 0 || cy == 0) return false;
    }
}

}  // namespace

// The same order as std::stable_sort with less_by_wname, without looking up `wname` in every comparison.
void store::sort_by_wide_name(std::vector<Json::object>& rows) {
    std::vector<std::pair<const std::u16string*, std::size_t>> order;
    order.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) order.emplace_back(&wide_name_of(rows[i]), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return less_wide(*a.first, *b.first); });
    std::vector<Json::object> sorted;
    sorted.reserve(rows.size());
    for (const auto& entry : order) sorted.push_back(std::move(rows[entry.second]));
    rows.swap(sorted);
}

bool less_by_wname(const Json::object& a, const Json::object& b) { return less_wide(wide_name_of(a), wide_name_of(b)); }
