#ifndef WARNINGLOG_H
#define WARNINGLOG_H

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "base/Messages.h"

// A stream for a run's warnings: what is written goes on to another stream
// unchanged, and every complete line is kept as well, so that the report can
// list the warnings the run printed. Owns the lines; the other stream must
// outlive it.
class WarningLog : public std::ostream {
public:
    explicit WarningLog(std::ostream& target) : std::ostream(&tee), tee(target) {}
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;

    const std::vector<std::string>& lines() const { return tee.lines; }

private:
    class Tee : public std::streambuf {
    public:
        explicit Tee(std::ostream& to) : target(to) {}
        std::vector<std::string> lines;

    protected:
        int_type overflow(int_type c) override {
            if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
            const char ch = traits_type::to_char_type(c);
            return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
        }
        std::streamsize xsputn(const char* text, std::streamsize n) override {
            target.write(text, n);
            for (std::streamsize i = 0; i < n; ++i) {
                if (text[i] != '\n') {
                    partial += text[i];
                    continue;
                }
                lines.push_back(std::move(partial));
                partial.clear();
            }
            return target ? n : 0;
        }
        int sync() override {
            target.flush();
            return target ? 0 : -1;
        }

    private:
        std::ostream& target;
        std::string partial;
    };
    Tee tee;
};

// Warnings of one kind, such as a cell type without files: the first kShown
// printed whole, the rest counted and summed up in one line by finish(),
// "… and 99,990 more cell types without files; all in summary.json", so that
// a hundred thousand of them print eleven lines. Holds the stream, which must
// outlive it.
class RepeatedWarnings {
public:
    static constexpr std::size_t kShown = 10;
    // rest: what the summing line says of the rest, after "… and N more ".
    RepeatedWarnings(std::ostream& to, std::string rest) : out(to), more(std::move(rest)) {}

    void add(const std::string& line) {
        if (count++ < kShown) out << line << std::endl;
    }
    void finish() {
        if (count > kShown)
            out << "\xE2\x80\xA6 and " << Messages::thousands(count - kShown) << " more " << more << std::endl;
        count = 0;
    }

private:
    std::ostream& out;
    std::string more;
    std::size_t count = 0;
};

#endif
