/*
 * Pins the exact text of heatmap table lines and the way OutputFile puts text on disk. Numbers are
 * checked against fixed strings first and then against snprintf on generated doubles, while the
 * line forms are appended to one string and compared whole. The file tests write through the
 * buffer and through write, close the file, read it back, and then provoke errors to check the
 * message.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "TestFiles.h"
#include "base/HeatmapTable.h"
#include "input/NanRule.h"
#include "output/OutputFile.h"

TEST(HeatmapTable, NumbersPrintAsATextStreamPrintsThem) {
    // Six significant digits decide the form: 123456 still fits and prints plain, while 1234567 is
    // rounded to 1.23457e+06. On the small side 0.0001 stays plain and 0.00001 turns into 1e-05.
    const std::pair<double, const char*> cases[] = {
        {3.0, "3"},
        {0.5, "0.5"},
        {1.0 / 3.0, "0.333333"},
        {2.0 / 3.0, "0.666667"},
        {0.0, "0"},
        {-1.25, "-1.25"},
        {1e6, "1e+06"},
        {123456.0, "123456"},
        {1234567.0, "1.23457e+06"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-0.0, "-0"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        // A NaN keeps its sign.
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
        {std::copysign(std::numeric_limits<double>::quiet_NaN(), 1.0), "nan"},
        {NanRule::DEFAULT_NAN, "-nan"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(HeatmapTable::number(value), text);
    }
}

// The same text as printf's %g, at the edges of its rounding and of its two
// forms and on numbers of every size, sign and bit pattern.
TEST(HeatmapTable, NumbersAreTheTextOfPrintfG) {
    // Rounding comes before the choice of form: 999999.5 rounds up to 1e+06 while 999999.4 gives
    // 999999, and 0.000099999995 becomes 0.0001 while 0.0000999999949 gives 9.99999e-05.
    std::vector<double> values{999999.5, 999999.4,      9999995.0, 0.000099999995, 0.0000999999949,        1e-5,
                               1e-4,     0.00012345650, 2.5e-308,  5e-324,         1.7976931348623157e308, 123456.5,
                               0.1 + 0.2};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t bits = rng();
        double any = 0.0;
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(any);
        // The shift leaves 53 bits, as many as a double holds exactly, so scaling by 2^0 down to
        // 2^-89 adds no rounding of its own.
        values.push_back(std::ldexp(static_cast<double>(bits >> 11), -static_cast<int>(rng() % 90)));
        // Short negative decimals, some of them right on a rounding tie: 1234565 over 10 gives
        // -123456.5. A remainder of 0 gives -0.
        values.push_back(-static_cast<double>(bits % 2000000) / std::pow(10.0, static_cast<double>(rng() % 9)));
    }
    for (const double value : values) {
        if (std::isnan(value)) continue;
        char text[64];
        std::snprintf(text, sizeof text, "%g", value);
        // ASSERT stops at the first mismatch instead of reporting up to 300013 of them, and
        // hexfloat shows the exact value that failed.
        ASSERT_EQ(HeatmapTable::number(value), text) << std::hexfloat << value;
    }
}

TEST(HeatmapTable, LineForms) {
    std::string out;
    // The last argument decides what follows the value: ASSIGNMENT adds |1 and the value again,
    // EXPRESSION adds |2 alone, SIZE adds |3 and the value again.
    HeatmapTable::cell(out, "r1", '6', "A", '8', HeatmapTable::number(3.0), HeatmapTable::ASSIGNMENT);
    HeatmapTable::cell(out, "r1", '6', "A_H3K4me3", '6', HeatmapTable::number(2.0 / 3.0), HeatmapTable::EXPRESSION);
    HeatmapTable::cell(out, "clusterset4", '8', "Size", '8', "12", HeatmapTable::SIZE);
    HeatmapTable::columnSpacer(out, "MyVspacer1");
    HeatmapTable::cellmarkerSpacer(out, 10);
    HeatmapTable::rowSpacer(out, 0);
    HeatmapTable::rowSpacer(out, 12);
    EXPECT_EQ(out,
              "r1||6\tA||8\t3|1|3\n"
              "r1||6\tA_H3K4me3||6\t0.666667|2\n"
              "clusterset4||8\tSize||8\t12|3|12\n"
              "|- MyVspacer1|Spacer\n"
              "|- cellmarkerVspacer10|Spacer\n"
              "|Spacer||0 |-\n"
              "|Spacer||12 |-\n");
}

TEST(OutputFile, WritesAndReportsFailures) {
    TempDir dir("outputfile");
    {
        OutputFile file(dir.path("a.txt"));
        file.buffer() += "one\n";
        file.flushIfLarge();
        file.buffer() += "two\n";
        file.close();
    }
    std::ifstream in(dir.path("a.txt"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "one\ntwo\n");

    // Texts given whole, small ones through the buffer, large ones from where
    // they are: all in the order given, behind what the buffer held.
    const std::string large(100000, 'x'), huge(3 << 20, 'y');
    {
        OutputFile file(dir.path("b.txt"));
        file.buffer() += "head\n";
        file.write("small\n");
        file.write(large);
        file.buffer() += "between\n";
        file.write(huge);
        file.write("tail\n");
        file.close();
    }
    std::ifstream inB(dir.path("b.txt"));
    const std::string textB((std::istreambuf_iterator<char>(inB)), std::istreambuf_iterator<char>());
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of more than 3 MB.
    EXPECT_TRUE(textB == "head\nsmall\n" + large + "between\n" + huge + "tail\n");

    // Messages name the path the file is reported under, with the system's reason.
    EXPECT_TRUE(failsWith([&] { OutputFile file(dir.path("missing/a.txt"), "out/a.txt"); },
                          "Error writing output file out/a.txt: No such file or directory", onStderr));
    // On Linux each write to /dev/full fails for lack of space; systems without the device skip
    // this part.
    if (std::filesystem::exists("/dev/full")) {
        OutputFile full("/dev/full");
        // Appending only fills the buffer, so the error has to surface in close.
        full.buffer() += "lost\n";
        EXPECT_TRUE(
            failsWith([&] { full.close(); }, "Error writing output file /dev/full: No space left on device", onStderr));
        // A text of 100000 bytes must fail in write itself, before any close.
        OutputFile direct("/dev/full");
        EXPECT_TRUE(failsWith([&] { direct.write(large); },
                              "Error writing output file /dev/full: No space left on device", onStderr));
    }
}
