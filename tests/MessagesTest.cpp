#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Messages.h"
#include "base/WarningLog.h"

TEST(Messages, ExcerptCutsLongInputTextAfter200Bytes) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string e3 = "\xC3\xA9\xC3\xA9";  // two characters of two bytes
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"OG1_a", "OG1_a"},
        {std::string(200, 'x'), std::string(200, 'x')},
        {std::string(201, 'x'), std::string(200, 'x') + ellipsis + " (201 bytes)"},
        {std::string(100'000'000, 'y'), std::string(200, 'y') + ellipsis + " (100000000 bytes)"},
        // A character across the cut is left out whole.
        {std::string(199, 'x') + e3, std::string(199, 'x') + ellipsis + " (203 bytes)"},
        {std::string(198, 'x') + e3, std::string(198, 'x') + "\xC3\xA9" + ellipsis + " (202 bytes)"},
        // Bytes that are no UTF-8 are cut where the count says.
        {std::string(201, '\x80'), std::string(200, '\x80') + ellipsis + " (201 bytes)"},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text.size());
        EXPECT_EQ(Messages::excerpt(text), shown);
    }
}

// The named form's lists: whole where they fit, else the names that fit and
// the rest counted; one name at least, cut itself when long.
TEST(Messages, ListsAreCutWithTheRestCounted) {
    const std::string ellipsis = "\xE2\x80\xA6";
    std::vector<std::string> many;
    for (int k = 0; k < 100'000; ++k) many.push_back("c" + std::to_string(k));
    const struct {
        std::vector<std::string> names;
        std::size_t budget;
        std::string shown;
    } cases[] = {
        {{}, 20, ""},
        {{"liver"}, 20, "liver"},
        {{"liver", "heart", "brain"}, 20, "liver, heart, brain"},
        {{"liver", "heart", "brain"}, 18, "liver, heart " + ellipsis + " and 1 more"},
        {many, 20, "c0, c1, c2, c3, c4 " + ellipsis + " and 99,995 more"},
        {{std::string(100, 'x'), "b"},
         20,
         std::string(70, 'x') + ellipsis + " (100 bytes) " + ellipsis + " and 1 more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(Messages::list(c.names, c.budget), c.shown);
    }
    EXPECT_EQ(Messages::thousands(0), "0");
    EXPECT_EQ(Messages::thousands(999), "999");
    EXPECT_EQ(Messages::thousands(99'990), "99,990");
    EXPECT_EQ(Messages::thousands(1'234'567), "1,234,567");
    EXPECT_EQ(Messages::name(std::string(61, 'n')), std::string(60, 'n') + ellipsis + " (61 bytes)");
}

// Ten warnings of a kind are printed whole, the rest summed up in one line.
TEST(Messages, RepeatedWarningsAreSummedUp) {
    for (const int n : {0, 10, 11, 100'000}) {
        SCOPED_TRACE(n);
        std::ostringstream out;
        RepeatedWarnings warnings(out, "cell types without files; all in summary.json");
        std::string expected;
        for (int k = 0; k < n; ++k) {
            warnings.add("Warning: " + std::to_string(k));
            if (k < 10) expected += "Warning: " + std::to_string(k) + "\n";
        }
        warnings.finish();
        if (n > 10)
            expected += "\xE2\x80\xA6 and " + Messages::thousands(static_cast<std::size_t>(n - 10)) +
                        " more cell types without files; all in summary.json\n";
        EXPECT_EQ(out.str(), expected);
    }
}
