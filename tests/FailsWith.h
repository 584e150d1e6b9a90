#ifndef FAILSWITH_H
#define FAILSWITH_H

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/FatalError.h"

// The check that a call fails with a given message, for every test of a
// fatal condition.

// How a call ended: whether it threw FatalError, and if so its line, where
// it is printed and the status it ends the process with.
struct Thrown {
    bool thrown = false;
    std::string line;
    bool onStderr = false;
    int status = 0;
};

template <class Call>
Thrown fatalFrom(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const FatalError& e) {
        return {true, e.what(), e.toStderr(), e.status()};
    }
    return {};
}

// The message a failing call must show: the whole line, or with containing()
// a part of it.
struct ExpectedLine {
    ExpectedLine(std::string line) : text(std::move(line)) {}
    ExpectedLine(const char* line) : text(line) {}
    std::string text;
    bool whole = true;
};
inline ExpectedLine containing(std::string part) {
    ExpectedLine expected(std::move(part));
    expected.whole = false;
    return expected;
}

enum Shown { onStdout, onStderr };

// "This call fails with this message": passes when call throws FatalError
// whose line is (or contains) the expected one, printed on the stream given,
// with status 1. Use as EXPECT_TRUE(failsWith([&] { ... }, "message")).
template <class Call>
testing::AssertionResult failsWith(Call&& call, const ExpectedLine& expected, Shown shown = onStdout) {
    const Thrown e = fatalFrom(std::forward<Call>(call));
    if (!e.thrown) return testing::AssertionFailure() << "no error, expected \"" << expected.text << "\"";
    const bool matches = expected.whole ? e.line == expected.text : e.line.find(expected.text) != std::string::npos;
    if (!matches)
        return testing::AssertionFailure()
               << "the error is \"" << e.line << "\", expected " << (expected.whole ? "" : "a line containing ") << "\""
               << expected.text << "\"";
    if (e.onStderr != (shown == onStderr))
        return testing::AssertionFailure() << "\"" << e.line << "\" goes to standard "
                                           << (e.onStderr ? "error" : "output") << ", expected the other";
    if (e.status != 1) return testing::AssertionFailure() << "status " << e.status << ", expected 1";
    return testing::AssertionSuccess();
}

#endif
