#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "cluster/LineAlignedAllocator.h"
#include "cluster/exact/PageWarmer.h"
#include "parallel/ThreadPool.h"

// The warmer maps pages ahead of a filler that writes the buffer front to
// back while it runs: every value written must still be there, whether the
// warmer is stopped halfway or has reached the end, and whether or not the
// buffer starts and ends on a page boundary.
TEST(PageWarmer, KeepsEveryValueTheFillerWrites) {
    constexpr std::size_t kValues = 3 * PageWarmer::kWindow / sizeof(std::uint64_t);
    const auto storage = LineAlignedStorage::makeArray<std::uint64_t>(kValues);
    struct Case {
        std::size_t skip, length, filled;  // in values
    };
    for (const Case c : {Case{0, kValues, kValues}, Case{0, kValues, kValues / 2}, Case{1, kValues - 3, kValues - 3}}) {
        SCOPED_TRACE("from " + std::to_string(c.skip) + ", " + std::to_string(c.filled) + " of " +
                     std::to_string(c.length) + " values written");
        std::uint64_t* const values = storage.get() + c.skip;
        {
            PageWarmer warmer(ThreadPool(), std::as_writable_bytes(std::span(values, c.length)));
            for (std::size_t i = 0; i < c.filled; ++i) {
                values[i] = i * 0x9e3779b97f4a7c15ULL + c.skip;
                if (i % 4096 == 0) warmer.reached(i * sizeof(std::uint64_t));
            }
        }
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < c.filled; ++i) wrong += values[i] != i * 0x9e3779b97f4a7c15ULL + c.skip;
        EXPECT_EQ(wrong, 0u);
    }
}
