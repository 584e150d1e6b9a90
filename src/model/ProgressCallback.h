#ifndef PROGRESSCALLBACK_H
#define PROGRESSCALLBACK_H

#include <cstddef>
#include <functional>

// Work done so far out of a total, reported now and then by a long-running
// engine (the clustering, the leaf ordering). The engines only call it; what
// it does with the figures (the terminal line of Progress.h, a test's record)
// is the caller's business, so the engines need nothing else of it.
using ProgressFn = std::function<void(std::size_t done, std::size_t total)>;

#endif
