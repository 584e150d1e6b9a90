/*
 * Threads draw piece numbers from a shared atomic counter, so a quick thread takes more pieces.
 * Exceptions are kept by piece number and rethrown in the calling thread after the join. inOrder()
 * makes a window of pieces through run(), then uses them in turn before the next window starts.
 */
#include "ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "WorkerPool.h"

void ParallelFor::run(const std::string& what, std::size_t count, unsigned threads,
                      const std::function<void(std::size_t)>& work) {
    if (threads <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> next{0};
    // A piece after a failed one is not started; pieces before it still run,
    // so that the first failure by number is the one thrown.
    std::atomic<std::size_t> firstFailed{count};
    const auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            if (i > firstFailed.load()) continue;
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
                // Lowers firstFailed to i unless it is already smaller; a failed exchange reloads
                // seen. If pieces 5 and 3 fail, in either order, it ends at 3.
                for (std::size_t seen = firstFailed.load(); i < seen && !firstFailed.compare_exchange_weak(seen, i);) {
                }
            }
        }
    };
    {
        // jthread joins when destroyed, so leaving this block, even by an exception, waits for the
        // helpers, which use the locals above.
        std::vector<std::jthread> helpers;
        const std::size_t helperCount = std::min<std::size_t>(threads, count) - 1;
        try {
            for (std::size_t h = 0; h < helperCount; ++h) helpers.push_back(startThread(what, worker));
        } catch (...) {
            next.store(count);  // the helpers started stop after the piece they are at
            throw;
        }
        worker();
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

void ParallelFor::inOrder(const std::string& what, std::size_t count, unsigned threads,
                          const std::function<std::size_t(std::size_t)>& size, std::size_t perWindow,
                          const std::function<void(std::size_t)>& make, const std::function<void(std::size_t)>& use) {
    for (std::size_t first = 0; first < count;) {
        // The first piece is taken whatever its size, so the loop advances. With sizes 4, 3, 5 and
        // perWindow 8, pieces 0 and 1 (7) form a window; 12 would exceed 8, so piece 2 opens the
        // next.
        std::size_t last = first + 1, held = size(first);
        while (last < count && held + size(last) <= perWindow) held += size(last++);
        run(what, last - first, threads, [&](std::size_t i) { make(first + i); });
        for (; first < last; ++first) use(first);
    }
}
