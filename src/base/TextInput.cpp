#include "base/TextInput.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <zlib.h>

#include "base/FatalError.h"
#include "parallel/ThreadPool.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A file read as bytes: through zlib when its name ends in ".gz" or, with
// byContent, when it begins with the two bytes of a gzip stream (a file so
// named that holds plain text is read as it stands), else as it is. A fault
// in the compressed data, or a file that ends before its compressed stream
// does, throws FatalError: the lines already read would otherwise pass for
// the whole file.
class ByteSource {
public:
    explicit ByteSource(const std::string& filePath, bool byContent = false) : path(filePath) {
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
            openGzip(-1);
            return;
        }
        plain.reset(std::fopen(path.c_str(), "rb"));
        if (!plain || !byContent) return;
        // A regular file is looked into and read again from its start; any
        // other (a pipe) goes through zlib, which passes plain text through.
        struct stat status {};
        if (fstat(fileno(plain.get()), &status) == 0 && S_ISREG(status.st_mode)) {
            unsigned char magic[2] = {0, 0};
            const std::size_t got = std::fread(magic, 1, 2, plain.get());
            const bool gzip = got == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
            if (!gzip && std::fseek(plain.get(), 0, SEEK_SET) == 0) return;
        }
        const int fd = ::dup(fileno(plain.get()));
        if (fd >= 0 && !std::ferror(plain.get()) && lseek(fd, 0, SEEK_SET) >= 0) {
            plain.reset();
            openGzip(fd);
            return;
        }
        if (fd >= 0 && S_ISFIFO(status.st_mode)) {
            plain.reset();
            openGzip(fd);
            return;
        }
        if (fd >= 0) ::close(fd);
    }
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    ~ByteSource() {
        if (gz != nullptr) gzclose(gz);
    }
    bool opened() const { return gz != nullptr || plain != nullptr; }
    // Whether the bytes are unpacked from compressed data, and how many
    // bytes of the file have been read so far.
    bool compressed() const { return gz != nullptr && gzdirect(gz) == 0; }
    std::uint64_t fileOffset() const { return gz != nullptr ? static_cast<std::uint64_t>(gzoffset(gz)) : 0; }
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
    // Through zlib: the file by its name, or the descriptor fd (>= 0).
    void openGzip(int fd) {
        errno = 0;
        gz = fd >= 0 ? gzdopen(fd, "rb") : gzopen(path.c_str(), "rb");
        if (gz == nullptr && fd >= 0) ::close(fd);
        if (gz == nullptr && errno == 0) errno = ENOMEM;  // zlib could not allocate its state
        if (gz != nullptr) gzbuffer(gz, 1 << 17);
    }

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

namespace {

// The text of a file in one run of memory that grows in place where it can
// (mremap), so that it is never held twice while it grows, as a vector grown
// at the end would hold it while it moves.
class GrowingText {
public:
    GrowingText() { reserve(1); }
    GrowingText(const GrowingText&) = delete;
    GrowingText& operator=(const GrowingText&) = delete;
    ~GrowingText() { munmap(start, capacity); }
    const char* data() const { return start; }
    std::size_t size() const { return used; }
    std::size_t room() const { return capacity - used; }
    std::size_t reserved() const { return capacity; }
    char* end() { return start + used; }
    void add(std::size_t bytes) { used += bytes; }
    // Room for bytes in all, rounded up to whole pages.
    void reserve(std::size_t bytes) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        bytes = (std::max<std::size_t>(bytes, 1) + page - 1) / page * page;
        if (bytes <= capacity) return;
        void* at = start == nullptr ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                    : mremap(start, capacity, bytes, MREMAP_MAYMOVE);
        if (at == MAP_FAILED) throw std::bad_alloc();
        start = static_cast<char*>(at);
        capacity = bytes;
    }

private:
    char* start = nullptr;
    std::size_t capacity = 0, used = 0;
};

// The text of a compressed file beyond what is held (held bytes), counted:
// the refusal once the whole passes reading.mostBytes; nothing when the file
// ends first.
void countToBound(ByteSource& file, const TextInput::Reading& reading, std::uint64_t held) {
    std::vector<char> scratch(1 << 16);
    for (;;) {
        const std::size_t got = file.read(scratch.data(), scratch.size());
        if (got == 0) return;
        held += got;
        if (held > reading.mostBytes) throw FatalError::onStderr(reading.tooLarge(held, file.fileOffset()));
    }
}

// The whole text of a file into text, or false when it cannot be opened or
// read. A plain regular file is read into room of its size; the text of a
// compressed one grows to reading.mostBytes at most.
bool readWhole(const std::string& path, const TextInput::Reading& reading, GrowingText& text) {
    ByteSource file(path, reading.gzipByContent);
    if (!file.opened()) return false;
    constexpr std::size_t chunk = 1 << 20;
    text.reserve(file.plainSize() + chunk);  // room for the last, empty read too
    const bool bounded = reading.mostBytes > 0 && file.compressed();
    for (;;) {
        if (text.room() == 0) {
            std::size_t next = std::max(2 * text.reserved(), text.size() + chunk);
            if (bounded) next = static_cast<std::size_t>(std::min<std::uint64_t>(next, reading.mostBytes));
            if (next <= text.reserved()) {
                countToBound(file, reading, text.size());
                break;
            }
            try {
                text.reserve(next);
            } catch (const std::bad_alloc&) {
                // No room to grow, as where the address space is bounded:
                // the rest is only counted, and refused once it passes the
                // bound; one that ends before is a plain lack of memory.
                if (!bounded) throw;
                countToBound(file, reading, text.size());
                throw;
            }
        }
        const std::size_t got = file.read(text.end(), std::min(text.room(), chunk));
        if (got == 0) break;
        text.add(got);
        if (bounded && text.size() > reading.mostBytes)
            throw FatalError::onStderr(reading.tooLarge(text.size(), file.fileOffset()));
    }
    return !file.failed();
}

}  // namespace

bool TextInput::forEachLineInParts(const std::string& what, const std::string& path, std::size_t parts,
                                   const ThreadPool& parallel, const PartLineHandler& onLine, LineEnds ends,
                                   const std::function<void()>& whenRead) {
    Reading reading;
    reading.ends = ends;
    reading.gzipByContent = false;
    return forEachLineInParts(what, path, parts, parallel, onLine, reading, whenRead);
}

bool TextInput::forEachLineInParts(const std::string& what, const std::string& path, std::size_t parts,
                                   const ThreadPool& parallel, const PartLineHandler& onLine, const Reading& reading,
                                   const std::function<void()>& whenRead) {
    GrowingText text;
    if (!readWhole(path, reading, text)) return false;
    const LineEnds ends = reading.ends;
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
