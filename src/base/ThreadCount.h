#ifndef THREADCOUNT_H
#define THREADCOUNT_H

#include <optional>
#include <string>

// How many threads a run uses. Every count gives the same outputs, byte for
// byte: threads only share out work whose results are put together in a
// fixed order.
namespace ThreadCount {

// The most a run asks for, and the default's cap: past eight the phases that
// run in parallel gain little on the memory bandwidth of one machine.
constexpr unsigned kMost = 1024;
constexpr unsigned kDefaultCap = 8;

// A whole number from 1 to kMost, or nothing.
std::optional<unsigned> parse(const std::string& text);

// The CPUs this process may run on (its affinity mask, so that taskset and
// cpuset limits count), or what the standard library reports where there is
// no such mask; at least 1.
unsigned available();

// The count a run uses: the one asked for (--threads) when not 0, else the
// environment variable SHIFTSETS_THREADS when set (env: its value, or null),
// else available() up to kDefaultCap. Throws FatalError when the variable is
// set to anything but a whole number from 1 to kMost.
unsigned resolve(unsigned requested, const char* env);

}  // namespace ThreadCount

#endif
