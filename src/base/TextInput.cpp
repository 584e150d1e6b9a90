#include "base/TextInput.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <zlib.h>

#include "base/FatalError.h"
#include "parallel/ParallelFor.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A file read as bytes: through zlib when its name ends in ".gz" (a file so
// named that holds plain text is read as it stands), else as it is. A fault
// in the compressed data, or a file that ends before its compressed stream
// does, throws FatalError: the lines already read would otherwise pass for
// the whole file.
class ByteSource {
public:
    explicit ByteSource(const std::string& filePath) : path(filePath) {
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
            errno = 0;
            gz = gzopen(path.c_str(), "rb");
            if (gz == nullptr && errno == 0) errno = ENOMEM;  // zlib could not allocate its state
            if (gz != nullptr) gzbuffer(gz, 1 << 17);
        } else {
            plain.reset(std::fopen(path.c_str(), "rb"));
        }
    }
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    ~ByteSource() {
        if (gz != nullptr) gzclose(gz);
    }
    bool opened() const { return gz != nullptr || plain != nullptr; }
    // Up to size bytes; 0 at the end of the data or on a failure (failed()).
    std::size_t read(char* into, std::size_t size) {
        if (plain) return std::fread(into, 1, size, plain.get());
        const int got = gzread(gz, into, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
        int code = Z_OK;
        const char* text = gzerror(gz, &code);
        if (code == Z_ERRNO) {
            readError = true;
            return 0;
        }
        if (code != Z_OK && code != Z_STREAM_END)
            throw FatalError("Bad gzip data in " + path + ": " + (text != nullptr ? text : "unreadable"));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    // Whether reading stopped on a system error (errno tells which).
    bool failed() const { return plain ? std::ferror(plain.get()) != 0 : readError; }
    // The file's size where it is a plain regular file, for reserving room.
    std::size_t plainSize() const {
        struct stat status {};
        if (plain && fstat(fileno(plain.get()), &status) == 0 && S_ISREG(status.st_mode))
            return static_cast<std::size_t>(status.st_size);
        return 0;
    }

private:
    std::string path;
    FilePtr plain;
    gzFile gz = nullptr;
    bool readError = false;
};

// strtol and strtod need a terminated string; fields are views into a line.
const char* terminated(std::string_view field, std::string& scratch) {
    scratch.assign(field.data(), field.size());
    return scratch.c_str();
}

// A line as the readers get it, or a FatalError for a NUL byte in it.
void deliverLine(std::string_view line, std::size_t number, const std::string& path, TextInput::LineEnds ends,
                 const TextInput::LineHandler& onLine) {
    // A name cut at a NUL byte would name another file or region than the
    // line does (C strings, paths, messages), so no line may hold one.
    if (line.find('\0') != std::string_view::npos)
        throw FatalError("NUL byte at line " + std::to_string(number) + " of " + path);
    if (ends == TextInput::LF_OR_CRLF && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) onLine(line, number);
}

}  // namespace

bool TextInput::forEachLine(const std::string& path, const LineHandler& onLine, LineEnds ends) {
    ByteSource file(path);
    if (!file.opened()) return false;

    constexpr std::size_t chunk = 1 << 16;
    std::vector<char> buffer(chunk);
    std::string carry;  // the part of a line that spans a chunk boundary
    std::size_t lineNo = 0;
    auto deliver = [&](std::string_view line, std::size_t number) { deliverLine(line, number, path, ends, onLine); };
    for (;;) {
        const std::size_t got = file.read(buffer.data(), buffer.size());
        if (got == 0) break;
        const char* p = buffer.data();
        const char* end = p + got;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (nl == nullptr) {
                carry.append(p, end);
                break;
            }
            ++lineNo;
            if (carry.empty()) {
                deliver(std::string_view(p, static_cast<std::size_t>(nl - p)), lineNo);
            } else {
                carry.append(p, nl);
                deliver(carry, lineNo);
                carry.clear();
            }
            p = nl + 1;
        }
    }
    if (file.failed()) return false;
    if (!carry.empty()) deliver(carry, lineNo + 1);
    return true;
}

bool TextInput::forEachLineInParts(const std::string& what, const std::string& path, std::size_t parts,
                                   const ParallelFor& parallel, const PartLineHandler& onLine, LineEnds ends,
                                   const std::function<void()>& whenRead) {
    std::vector<char> text;
    {
        ByteSource file(path);
        if (!file.opened()) return false;
        constexpr std::size_t chunk = 1 << 20;
        // Room for the last, empty read too: a vector grown at the end would
        // hold the text twice while it moves.
        text.reserve(file.plainSize() + chunk);
        for (;;) {
            const std::size_t had = text.size();
            text.resize(had + chunk);
            const std::size_t got = file.read(text.data() + had, chunk);
            text.resize(had + got);
            if (got == 0) break;
        }
        if (file.failed()) return false;
    }
    // Part k begins at the first line start at or after k / parts of the text.
    parts = std::max<std::size_t>(parts, 1);
    const char* const begin = text.data();
    const std::size_t size = text.size();
    std::vector<std::size_t> starts(parts + 1, size);
    starts[0] = 0;
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t from = std::max(starts[k - 1], size / parts * k);
        const void* nl = from == 0 || from >= size ? nullptr : std::memchr(begin + from - 1, '\n', size - from + 1);
        starts[k] = from == 0       ? 0
                    : nl == nullptr ? size
                                    : static_cast<std::size_t>(static_cast<const char*>(nl) - begin) + 1;
    }
    // The lines before each part, for its numbers.
    std::vector<std::size_t> linesBefore(parts + 1, 0);
    parallel.run(what, parts, [&](std::size_t k) {
        linesBefore[k + 1] = static_cast<std::size_t>(std::count(begin + starts[k], begin + starts[k + 1], '\n'));
    });
    for (std::size_t k = 1; k <= parts; ++k) linesBefore[k] += linesBefore[k - 1];
    parallel.run(what, parts, [&](std::size_t k) {
        const LineHandler handle = [&](std::string_view line, std::size_t number) { onLine(k, line, number); };
        const char* p = begin + starts[k];
        const char* const end = begin + starts[k + 1];
        std::size_t lineNo = linesBefore[k];
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* stop = nl == nullptr ? end : nl;  // no line end: the file's last line
            deliverLine(std::string_view(p, static_cast<std::size_t>(stop - p)), ++lineNo, path, ends, handle);
            p = stop + 1;
        }
    });
    if (whenRead) whenRead();
    return true;
}

void TextInput::splitFields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t pos = 0;
    const std::size_t n = line.size();
    while (pos < n) {
        while (pos < n && line[pos] == '\t') ++pos;  // a run of tabs is one separator
        if (pos == n) break;
        std::size_t stop = line.find('\t', pos);
        if (stop == std::string_view::npos) stop = n;
        fields.push_back(line.substr(pos, stop - pos));
        pos = stop;
    }
}

void TextInput::splitAt(std::string_view text, char separator, std::vector<std::string_view>& pieces) {
    pieces.clear();
    std::size_t pos = 0;
    for (;;) {
        const std::size_t stop = text.find(separator, pos);
        pieces.push_back(text.substr(pos, stop == std::string_view::npos ? std::string_view::npos : stop - pos));
        if (stop == std::string_view::npos) break;
        pos = stop + 1;
    }
}

std::vector<std::string_view> TextInput::splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    splitFields(line, fields);
    return fields;
}

int TextInput::leadingInt(std::string_view field, bool* digits, bool* clamped) {
    std::string scratch;
    const char* text = terminated(field, scratch);
    char* stop = nullptr;
    errno = 0;
    const long value = std::strtol(text, &stop, 10);
    if (digits != nullptr) *digits = stop != text;
    if (clamped != nullptr) *clamped = value > INT_MAX || value < INT_MIN;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

double TextInput::leadingDouble(std::string_view field) {
    std::string scratch;
    return std::strtod(terminated(field, scratch), nullptr);
}

std::optional<double> TextInput::wholeDouble(std::string_view field) {
    // from_chars takes no '+', and in its general format no hexadecimal form.
    if (field.size() > 1 && field[0] == '+' && field[1] != '-') field.remove_prefix(1);
    double value = 0.0;
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value, std::chars_format::general);
    // A value beyond the range of double is refused by from_chars; strtod,
    // as the lenient reading does, gives it as infinity.
    if (error == std::errc::result_out_of_range && stop == end) return std::strtod(std::string(field).c_str(), nullptr);
    if (field.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::string TextInput::reason(int error) { return std::string(": ") + std::strerror(error); }

bool TextInput::canOpen(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    return file != nullptr;
}
