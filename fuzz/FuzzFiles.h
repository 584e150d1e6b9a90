#ifndef FUZZFILES_H
#define FUZZFILES_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// What the fuzz targets share: one scratch directory per fuzzing process,
// made on first use under TMPDIR and removed when the process exits normally
// (libFuzzer ends a timed run without exit handlers, so fuzz/run_all.sh points
// TMPDIR into the build directory), and the split of one input into the
// pieces a target writes as files.
namespace fuzzfiles {

// Inputs beyond this size are rejected (kept out of the corpus), so that one
// run stays fast; the readers' handling of long lines and many lines is
// tested apart.
constexpr std::size_t maxInput = 1 << 14;
// The two-table target's: room for a header of 100,000 columns and a row,
// so that the readers' handling of very wide tables is fuzzed too.
constexpr std::size_t maxTableInput = 1 << 20;

// A target's limit: standard, or FUZZ_MAX_INPUT from the environment when set
// (fuzz/run_all.sh sets it to its MAX_LEN, for the long runs of make fuzz-long).
inline std::size_t inputLimit(std::size_t standard) {
    static const char* const set = std::getenv("FUZZ_MAX_INPUT");
    return set != nullptr && *set != '\0' ? std::strtoull(set, nullptr, 10) : standard;
}

inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "shiftsets_fuzz_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Writes a file below the scratch directory (parents made) and returns its path.
inline std::string write(const std::string& name, std::string_view content) {
    const auto path = scratch() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    return path.string();
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at NUL bytes: n NULs give n + 1 pieces.
inline std::vector<std::string_view> pieces(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nul = input.find('\0', start);
        parts.push_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
        if (nul == std::string_view::npos) return parts;
        start = nul + 1;
    }
}

}  // namespace fuzzfiles

#endif
