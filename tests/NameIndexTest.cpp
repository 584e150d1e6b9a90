/*
 * Checks a hash-style look-up from names to values, and the store that keeps the text of names.
 * The tests fill an index through tryEmplace, then look names up again through find, comparing
 * values by position of addition. Where a name is a temporary, its text first goes through a
 * NameStore, declared beside the index and living as long as the test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/NameIndex.h"

namespace {
const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (int k = 0; k < 200; ++k) all.push_back("r" + std::to_string(k));
    return all;
}();
}  // namespace

TEST(NameIndex, FindsEveryNameThroughGrowth) {
    // Enough names to grow the array many times; names that share long
    // prefixes, the empty name, and names whose text is kept by a NameStore
    // while the originals go away.
    NameIndex<std::size_t> index;
    NameStore store;
    constexpr std::size_t count = 50000;
    for (std::size_t k = 0; k < count; ++k) {
        // This string ends with each pass, so the index is handed the view that keep returns; the
        // look-ups below build the text anew and so match by content.
        const std::string name = "cell2:reg" + std::to_string(k) + "_" + std::to_string(k % 7);
        const auto [value, added] = index.tryEmplace(store.keep(name), k);
        ASSERT_TRUE(added);
        ASSERT_EQ(*value, k);
    }
    EXPECT_TRUE(index.tryEmplace(store.keep(""), count).second);
    EXPECT_EQ(index.size(), count + 1);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t* value = index.find("cell2:reg" + std::to_string(k) + "_" + std::to_string(k % 7));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, k);
    }
    ASSERT_NE(index.find(""), nullptr);
    EXPECT_EQ(*index.find(""), count);
    // Near misses: 1 % 7 is 1, so reg1 was added with _1, not _2; 50000 % 7 is 6, so the third is
    // the name one past the last added.
    for (const std::string absent : {"cell2:reg1_2", "cell2:reg", "cell2:reg50000_6", "x"})
        EXPECT_EQ(index.find(absent), nullptr) << absent;
}

TEST(NameIndex, GrowsFromAnyRoomReserved) {
    // The 200 names are twice the largest room reserved here.
    for (const std::size_t reserved : {0, 1, 2, 13, 100}) {
        NameIndex<std::size_t> index;
        index.reserve(reserved);
        for (std::size_t k = 0; k < 200; ++k) ASSERT_TRUE(index.tryEmplace(names[k], k).second) << reserved;
        for (std::size_t k = 0; k < 200; ++k) ASSERT_EQ(*index.find(names[k]), k) << reserved;
    }
}

TEST(NameIndex, KeepsTheFirstValueAndGivesItForChange) {
    NameIndex<int> index;
    EXPECT_EQ(index.find("a"), nullptr);  // an index never filled
    index.reserve(1000);
    EXPECT_TRUE(index.tryEmplace("a", 1).second);
    const auto [value, added] = index.tryEmplace("a", 2);
    EXPECT_FALSE(added);
    EXPECT_EQ(*value, 1);
    *value = 3;
    EXPECT_EQ(*index.find("a"), 3);
    EXPECT_EQ(index.size(), 1u);
}

TEST(NameStore, NamesLongerThanABlockStayWhole) {
    NameStore store;
    const std::string small = "r1", large(3u << 20, 'x');
    // All three views are compared only after the last keep, so a later name must not move or
    // overwrite an earlier one.
    const std::string_view a = store.keep(small), b = store.keep(large), c = store.keep(small);
    EXPECT_EQ(a, small);
    EXPECT_EQ(b, large);
    EXPECT_EQ(c, small);
}
