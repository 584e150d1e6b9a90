#ifndef PIECEFAILURES_H
#define PIECEFAILURES_H

#include <atomic>
#include <cstddef>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

// The failures of numbered pieces of work done on several threads: kept
// from any thread, and thrown as one thread doing the pieces in number order
// would have thrown, the failure of the least piece. Pieces after a failed
// one need not run (skip()).
class PieceFailures {
public:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    // Keeps the exception being handled (call in a catch block) as piece's.
    void keepCurrent(std::size_t piece) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (piece < least.load(std::memory_order_relaxed)) {
            error = std::current_exception();
            least.store(piece, std::memory_order_release);
        }
    }
    // Runs work() as piece's; what it throws is kept.
    template <class Work>
    void run(std::size_t piece, Work&& work) {
        try {
            work();
        } catch (...) {
            keepCurrent(piece);
        }
    }
    // Whether a piece before piece failed: its work need not be done.
    bool skip(std::size_t piece) const { return piece > least.load(std::memory_order_acquire); }
    // The least failed piece, kNone when none failed.
    std::size_t first() const { return least.load(std::memory_order_acquire); }
    // Throws the least piece's failure, if any, and forgets it.
    void rethrow() {
        std::exception_ptr thrown;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            thrown = std::exchange(error, nullptr);
            least.store(kNone, std::memory_order_relaxed);
        }
        if (thrown) std::rethrow_exception(thrown);
    }

private:
    std::mutex mutex;
    std::atomic<std::size_t> least{kNone};
    std::exception_ptr error;
};

#endif
