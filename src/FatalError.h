#ifndef FATALERROR_H
#define FATALERROR_H

#include <stdexcept>
#include <string>

// The one error type of the tool. It carries the whole line to print (no
// prefix is added) and whether it belongs on standard error. Thrown where the
// condition is found; main() prints it once and returns status().
class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& line, bool toStderr = false)
        : std::runtime_error(line), toStderr_(toStderr) {}
    bool toStderr() const { return toStderr_; }
    int status() const { return 1; }  // every fatal condition is a failure

private:
    bool toStderr_;
};

#endif
