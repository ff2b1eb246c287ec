// A text shared by threads.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

// A text that pool threads and the UI thread both read and write: each read is a copy taken under
// its lock, each write replaces it whole.
class SharedText {
public:
    SharedText() = default;
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;
    SharedText& operator=(std::string text) {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ = std::move(text);
        return *this;
    }
    std::string get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    operator std::string() const { return get(); }
    bool empty() const { return get().empty(); }
    std::size_t size() const { return get().size(); }
    friend bool operator==(const SharedText& shared, const std::string& text) { return shared.get() == text; }
    friend bool operator==(const SharedText& shared, const char* text) { return shared.get() == text; }
    friend std::string operator+(const std::string& left, const SharedText& right) { return left + right.get(); }
    friend std::string operator+(const SharedText& left, const std::string& right) { return left.get() + right; }
    friend std::string operator+(const SharedText& left, const char* right) { return left.get() + right; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& shared) { return out << shared.get(); }

private:
    mutable std::mutex mutex_;
    std::string text_;
};
