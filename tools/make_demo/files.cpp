// How make_demo stops on an error, and reads and writes whole files.
#include "tools/make_demo/make_demo.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "make_demo: %s\n", message.c_str());
    std::exit(1);
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes next to the target and renames, so an interrupted build never leaves half a file.
void write_atomically(const std::string& path, const std::string& bytes) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) fail("cannot write " + part);
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) fail("cannot rename " + part);
}
