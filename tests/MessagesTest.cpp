#include <string>

#include <gtest/gtest.h>

#include "base/Messages.h"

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
