// The pictures make_demo draws as PNG files: the sample company's logo, a clay pot on a terracotta
// badge beside the word MINTA, and the picture of the cloud sign-in page.
#include "tools/make_demo/make_demo.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>

namespace {

std::uint32_t crc32(const std::string& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, crc32(body));
}

std::string zlib_compressed(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        fail("cannot compress the logo");
    out.resize(size);
    return out;
}

struct Rgba {
    double r, g, b, a;
};

// A PNG file of RGBA rows, each row led by its filter byte.
std::string encoded_png(int width, int height, const std::string& raw) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib_compressed(raw));
    chunk(png, "IEND", "");
    return png;
}

// 5 x 7 letters of the word on the logo.
const std::map<char, std::array<const char*, 7>> kGlyphs = {
    {'M', {"10001", "11011", "10101", "10101", "10001", "10001", "10001"}},
    {'I', {"11111", "00100", "00100", "00100", "00100", "00100", "11111"}},
    {'N', {"10001", "11001", "10101", "10011", "10001", "10001", "10001"}},
    {'T', {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}},
    {'A', {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}},
};

// Draws a picture of `width` x `height` pixels from the colour at each point, smoothed by sampling
// every pixel 4 x 4 times; edges blend with the page behind the picture (premultiplied sums).
template <class ColourAt>
std::string drawn_png(int width, int height, ColourAt colour_at) {
    const int samples = 4;
    auto byte = [](double v) {
        return static_cast<char>(static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
    };
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (width * 4 + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        for (int x = 0; x < width; ++x) {
            Rgba sum{0, 0, 0, 0};
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const Rgba colour = colour_at(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples);
                    sum.r += colour.r * colour.a;
                    sum.g += colour.g * colour.a;
                    sum.b += colour.b * colour.a;
                    sum.a += colour.a;
                }
            }
            const double a = sum.a / (samples * samples);
            raw += a > 0 ? byte(sum.r / sum.a) : '\0';
            raw += a > 0 ? byte(sum.g / sum.a) : '\0';
            raw += a > 0 ? byte(sum.b / sum.a) : '\0';
            raw += byte(a);
        }
    }
    return encoded_png(width, height, raw);
}

}  // namespace

std::string logo_png() {
    const int width = 300, height = 96, badge = 96;
    const Rgba clay{0.63, 0.32, 0.18, 1}, white{1, 1, 1, 1}, ink{0.18, 0.24, 0.27, 1}, none{0, 0, 0, 0};
    const std::string word = "MINTA";
    const int cell = 6, letter_left = badge + 18, letter_top = (height - 7 * cell) / 2;

    // Coverage of one point (u, v in 0..1 over the badge) by the badge and by the pot.
    auto in_badge = [](double u, double v) {
        const double r = 0.2;
        const double dx = std::max({r - u, 0.0, u - (1 - r)}), dy = std::max({r - v, 0.0, v - (1 - r)});
        return dx * dx + dy * dy <= r * r;
    };
    auto in_pot = [](double u, double v) {
        double half;
        if (v < 0.2 || v > 0.84) return false;
        if (v < 0.27) half = 0.25;  // rim
        else if (v < 0.35) half = 0.15;  // neck
        else if (v < 0.8) half = 0.15 + 0.17 * std::sin(M_PI * (v - 0.35) / 0.45);  // body
        else half = 0.19;  // foot
        return std::abs(u - 0.5) <= half;
    };
    return drawn_png(width, height, [&](double px, double py) {
        if (px < badge) {
            const double u = px / badge, v = py / badge;
            if (!in_badge(u, v)) return none;
            return in_pot(u, v) ? white : clay;
        }
        const int column = static_cast<int>(std::floor((px - letter_left) / cell));
        const int row = static_cast<int>(std::floor((py - letter_top) / cell));
        const int letter = column >= 0 ? column / 6 : -1, in_letter = column >= 0 ? column % 6 : -1;
        if (letter >= 0 && letter < static_cast<int>(word.size()) && in_letter < 5 && row >= 0 && row < 7 &&
            kGlyphs.at(word[letter])[row][in_letter] == '1')
            return ink;
        return none;
    });
}

// The picture of the cloud sign-in page while the sign-in window opens: a cloud with three dots.
std::string connecting_png() {
    const Rgba sky{0.0, 0.47, 0.84, 1}, white{1, 1, 1, 1}, none{0, 0, 0, 0};
    auto in_circle = [](double x, double y, double cx, double cy, double r) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
    auto in_cloud = [&](double x, double y) {
        return in_circle(x, y, 80, 92, 36) || in_circle(x, y, 124, 72, 46) || in_circle(x, y, 168, 96, 32) ||
               (x >= 80 && x <= 168 && y >= 92 && y <= 128);
    };
    auto in_dot = [&](double x, double y) {
        return in_circle(x, y, 96, 104, 8) || in_circle(x, y, 124, 104, 8) || in_circle(x, y, 152, 104, 8);
    };
    return drawn_png(240, 160, [&](double x, double y) {
        if (!in_cloud(x, y)) return none;
        return in_dot(x, y) ? white : sky;
    });
}
