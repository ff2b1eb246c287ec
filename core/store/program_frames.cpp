// The program's own code on the window thread's stack, found by the executable's symbol table: a
// handler is seen whoever called it, from the event loop or straight from a test.
#include "core/store/program_frames.h"

#ifdef TAVRIN_WATCH_WINDOW_THREAD

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <elf.h>
#include <execinfo.h>
#include <link.h>

namespace store {

namespace {

// Deeper than any road from the program's code to a statement.
constexpr int kFramesLooked = 128;

// The program's namespace as the first part of a nested name.
constexpr std::string_view kProgramNamespace = "6Tavrin";

// Whether a mangled name is the program's own code: a function or member of its namespace ("_ZN"),
// an entity local to one ("Z...E": the lambdas made in it), or a template made of such a lambda (a slot
// object, a function wrapper) into which the compiler may have put the lambda's whole body. A name that
// only takes one of the program's types (a test's helper given a page) is not.
bool program_name(std::string_view name) {
    for (std::size_t at = name.find("ZN"); at != std::string_view::npos; at = name.find("ZN", at + 1)) {
        std::size_t nested = at + 2;
        // const, volatile and reference qualifiers of a member come before its name.
        while (nested < name.size() && std::string_view("KVrRO").find(name[nested]) != std::string_view::npos) ++nested;
        if (name.substr(nested).starts_with(kProgramNamespace)) return true;
    }
    return false;
}

struct CodeRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// Where the executable was loaded: its symbols' addresses are counted from there.
std::uintptr_t load_bias() {
    std::uintptr_t bias = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            // The executable itself comes first.
            *static_cast<std::uintptr_t*>(found) = info->dlpi_addr;
            return 1;
        },
        &bias);
    return bias;
}

template <class Value>
bool read_at(std::ifstream& file, std::uint64_t offset, std::size_t count, std::vector<Value>& values) {
    values.resize(count);
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * sizeof(Value)));
    return static_cast<bool>(file);
}

// The program's functions in the executable's full symbol table (the test builds keep it), sorted.
std::vector<CodeRange> program_code() {
    std::vector<CodeRange> ranges;
    std::ifstream file("/proc/self/exe", std::ios::binary);
    std::vector<Elf64_Ehdr> header;
    if (!read_at(file, 0, 1, header) || std::memcmp(header[0].e_ident, ELFMAG, SELFMAG) != 0 ||
        header[0].e_ident[EI_CLASS] != ELFCLASS64)
        return ranges;
    std::vector<Elf64_Shdr> sections;
    if (!read_at(file, header[0].e_shoff, header[0].e_shnum, sections)) return ranges;
    const std::uintptr_t bias = load_bias();
    for (const Elf64_Shdr& table : sections) {
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size()) continue;
        std::vector<Elf64_Sym> symbols;
        std::vector<char> names;
        const Elf64_Shdr& strings = sections[table.sh_link];
        if (!read_at(file, table.sh_offset, table.sh_size / sizeof(Elf64_Sym), symbols) ||
            !read_at(file, strings.sh_offset, strings.sh_size, names) || names.empty())
            continue;
        names.back() = '\0';
        for (const Elf64_Sym& symbol : symbols) {
            if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_size == 0 || symbol.st_name >= names.size())
                continue;
            if (!program_name(&names[symbol.st_name])) continue;
            ranges.push_back({bias + symbol.st_value, bias + symbol.st_value + symbol.st_size});
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const CodeRange& first, const CodeRange& second) { return first.begin < second.begin; });
    return ranges;
}

bool in_program_code(const std::vector<CodeRange>& ranges, std::uintptr_t address) {
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), address,
                                        [](std::uintptr_t at, const CodeRange& range) { return at < range.begin; });
    return after != ranges.begin() && address < std::prev(after)->end;
}

}  // namespace

bool program_code_on_stack() {
    static const std::vector<CodeRange> ranges = program_code();
    std::array<void*, kFramesLooked> frames{};
    const int count = backtrace(frames.data(), kFramesLooked);
    for (int index = 0; index < count; ++index) {
        // A return address points past its call, which may be the last instruction of its function.
        const auto address = reinterpret_cast<std::uintptr_t>(frames[static_cast<std::size_t>(index)]) - 1;
        if (in_program_code(ranges, address)) return true;
    }
    return false;
}

}  // namespace store

#else

namespace store {

bool program_code_on_stack() { return false; }

}  // namespace store

#endif
