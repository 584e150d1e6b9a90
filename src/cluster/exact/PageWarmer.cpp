#include "cluster/exact/PageWarmer.h"

#include <algorithm>
#include <cstdint>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace {
constexpr std::size_t kPageBytes = 4096;
}

PageWarmer::PageWarmer(const ThreadPool& parallel, std::span<std::byte> bytes) : buffer(bytes) {
    // Without the thread the filler zeroes its pages itself.
    thread = parallel.lend("readying the merge queue's pages", [this] { warm(); });
}

PageWarmer::~PageWarmer() {
    stopping.store(true, std::memory_order_release);
    frontier.store(SIZE_MAX, std::memory_order_release);
    frontier.notify_one();
}

void PageWarmer::warm() {
#ifdef MADV_POPULATE_WRITE
    // From the first whole page on: a page shared with whatever lies before
    // the buffer is left to its first writer.
    const auto base = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (base + kPageBytes - 1) / kPageBytes * kPageBytes;
    const std::uintptr_t last = (base + buffer.size()) / kPageBytes * kPageBytes;
    std::uintptr_t done = first;
    while (done < last && !stopping.load(std::memory_order_acquire)) {
        const std::size_t reached = frontier.load(std::memory_order_acquire);
        const std::uintptr_t target = std::min<std::uintptr_t>(
            last, (base + std::min(buffer.size(), reached) + kWindow) / kPageBytes * kPageBytes);
        // In steps, so that a stop is seen soon.
        while (done < target && !stopping.load(std::memory_order_acquire)) {
            const std::size_t length = std::min<std::size_t>(target - done, kStep);
            if (madvise(reinterpret_cast<void*>(done), length, MADV_POPULATE_WRITE) != 0) return;
            done += length;
        }
        if (done < last) frontier.wait(reached, std::memory_order_acquire);
    }
#endif
}
