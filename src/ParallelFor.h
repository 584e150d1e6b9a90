#ifndef PARALLELFOR_H
#define PARALLELFOR_H

#include <cstddef>
#include <functional>

// Independent pieces of work on several threads: work(i) for every i below
// count, on up to threads threads (the calling one among them), each i once,
// in no fixed order; returns once all are done. The work must write only what
// belongs to its i. When pieces throw, the exception of the smallest such i
// is rethrown, as a loop in one thread would throw it (the pieces after it
// may have run or not); with one thread, or one piece, it is that loop.
class ParallelFor {
public:
    static void run(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);
};

#endif
