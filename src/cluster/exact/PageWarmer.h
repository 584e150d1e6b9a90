#ifndef PAGEWARMER_H
#define PAGEWARMER_H

#include <atomic>
#include <cstddef>
#include <span>

#include "parallel/ThreadPool.h"

// Readies the pages of a large buffer that one thread fills from the front,
// on a thread of its own (lent by the run's pool), a window ahead of how far the filler has got. The
// system zeroes every new page at its first write; done by the filler, that
// zeroing is serial work in its way (the merge queue of 10,000 regions is
// 1.6 GB of new pages). Here the pages are mapped ahead of it instead
// (MADV_POPULATE_WRITE: a page already written keeps its contents), so the
// filler finds them ready. It never reads or writes the buffer itself, and
// maps at most the window beyond the furthest point reported. Where the
// system cannot map pages ahead it quietly does nothing, and where it cannot
// start the thread it does nothing but the run's warning (ThreadShortfall):
// the filler then zeroes the pages itself, as without it.
class PageWarmer {
public:
    static constexpr std::size_t kWindow = std::size_t{64} << 20;

    // Starts the work on a thread of parallel's, whatever its thread count;
    // the buffer must outlive the object.
    PageWarmer(const ThreadPool& parallel, std::span<std::byte> buffer);
    ~PageWarmer();
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

    // The filler has written the buffer up to byte end. Cheap: the thread is
    // woken only when end moves into a new step of the window.
    void reached(std::size_t end) {
        if (end / kStep == step) return;
        step = end / kStep;
        frontier.store(end, std::memory_order_release);
        frontier.notify_one();
    }

private:
    static constexpr std::size_t kStep = kWindow / 8;
    void warm();

    std::span<std::byte> buffer;
    std::size_t step = 0;  // the filler's last reported step
    std::atomic<std::size_t> frontier{0};
    std::atomic<bool> stopping{false};
    LentThread thread;  // last: lent once the rest is set
};

#endif
