#ifndef FATALERROR_H
#define FATALERROR_H

#include <stdexcept>
#include <string>

// The one error type of the tool. It carries the whole line to print (no
// prefix is added) and whether it belongs on standard error. Thrown where the
// condition is found; main() prints it once and returns status().
class FatalError : public std::runtime_error {
public:
    // A line for standard output, where the input errors go.
    explicit FatalError(const std::string& line) : std::runtime_error(line) {}
    // A line for standard error: the output-directory and output-file errors,
    // and every error of the picture renderer.
    static FatalError onStderr(const std::string& line) {
        FatalError error(line);
        error.toStderr_ = true;
        return error;
    }
    bool toStderr() const { return toStderr_; }
    int status() const { return 1; }  // every fatal condition is a failure

private:
    bool toStderr_ = false;
};

#endif
