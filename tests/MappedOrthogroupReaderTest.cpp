#include <gtest/gtest.h>

#include "FailsWith.h"
#include "TestFiles.h"
#include "input/MappedOrthogroupReader.h"
#include "parallel/ThreadPool.h"

namespace {

// The member name of a region's group in another cell type, "-" when none.
std::string translate(const MappedOrthogroupReader& mor, const std::string& name, const std::string& from,
                      const std::string& to) {
    const MappedOrthogroup* group = mor.getMappedOrthogroup(name, from);
    if (group == nullptr) return "-";
    const std::string* hit = group->getSpeciesHit(to);
    return hit == nullptr ? "-" : *hit;
}

struct Loaded {
    TempDir dir{"og"};
    MappedOrthogroupReader mor;
    // threads: the index of each cell type made on a thread of its own
    Loaded(const std::string& order, const std::string& groups, unsigned threads = 1) {
        mor.readSpeciesMapping(dir.write("order.txt", order));
        mor.readFile(dir.write("og.txt", groups), TextInput::LF, ThreadPool(threads));
    }
};

}  // namespace

TEST(MappedOrthogroupReader, TranslatesBetweenCellTypes) {
    // Empty order lines take no position; the header is skipped even if it
    // looks like data; NONE, a short list and an empty piece.
    Loaded l("A\n\nB\nC\n",
             "OG9_x\tz,z,z\n"
             "OG1_x\ta1,b1,c1\n"
             "\n"
             "OG2_x\ta2,NONE,c2\textra\n"
             "OG3_x\ta3\n"
             "OG4_x\ta4,,none\n");
    const struct {
        const char *name, *from, *to, *want;
    } cases[] = {
        {"a1", "A", "B", "b1"}, {"b1", "B", "C", "c1"}, {"c2", "C", "A", "a2"},   {"a2", "A", "B", "-"},
        {"a3", "A", "C", "-"},  {"a4", "A", "B", ""},   {"a4", "A", "C", "none"}, {"z", "A", "B", "-"},
        {"b1", "A", "B", "-"},  {"a1", "D", "A", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.from + "->" + c.to);
        EXPECT_EQ(translate(l.mor, c.name, c.from, c.to), c.want);
    }
    EXPECT_EQ(l.mor.getMappedOrthogroupID("a2", "A"), 2);
    EXPECT_EQ(l.mor.getMappedOrthogroupID("a9", "A"), -1);
}

// A cell type at two positions takes the member of the later one that names
// one, whether the order file lists few cell types besides or many more than
// any line has members (the lines then read by their own positions).
TEST(MappedOrthogroupReader, RepeatedCellTypeTakesItsLastMemberAmongManyCellTypes) {
    for (const int padding : {0, 40}) {
        SCOPED_TRACE(std::to_string(padding) + " more cell types without members");
        std::string order = "C\nA\nC\nB\n";
        for (int i = 0; i < padding; ++i) order += "pad" + std::to_string(i) + "\n";
        Loaded l(order,
                 "h\n"
                 "OG1_x\tc1,a1,c1b,b1\n"
                 "OG2_x\tc2,a2,NONE\n"
                 "OG3_x\tNONE,a3\n");
        const struct {
            const char *name, *from, *to, *want;
        } cases[] = {
            {"a1", "A", "C", "c1b"}, {"a1", "A", "B", "b1"}, {"c1b", "C", "A", "a1"}, {"c1", "C", "A", "-"},
            {"a2", "A", "C", "c2"},  {"a3", "A", "C", "-"},  {"a3", "A", "B", "-"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + c.from + "->" + c.to);
            EXPECT_EQ(translate(l.mor, c.name, c.from, c.to), c.want);
        }
    }
}

// With one thread or several making the index.
TEST(MappedOrthogroupReader, GroupsAreConsecutiveLinesOfOneId) {
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Loaded l("A\nB\nC\n",
                 "h\n"
                 "OG7_x\ta7,b7\n"
                 "OG7_y\tNONE,b7new,c7\n"  // same id: merged, later name wins
                 "OG8_x\ta8\n"
                 "OG5_x\tshared,s5\n"
                 "OG6_x\tshared,s6\n"  // a name in two groups maps to the larger id
                 "OGx_1\tzero\n"       // no digits after the prefix: id 0
                 "OG-1_x\tminus,m\n",  // id -1, the look-up's answer for no group: found as no group
                 threads);
        EXPECT_EQ(translate(l.mor, "a7", "A", "B"), "b7new");
        EXPECT_EQ(translate(l.mor, "a7", "A", "C"), "c7");
        EXPECT_EQ(l.mor.getMappedOrthogroupID("shared", "A"), 6);
        EXPECT_EQ(translate(l.mor, "shared", "A", "B"), "s6");
        EXPECT_EQ(l.mor.getMappedOrthogroupID("zero", "A"), 0);
        EXPECT_EQ(l.mor.getMappedOrthogroupID("minus", "A"), -1);
        EXPECT_EQ(translate(l.mor, "minus", "A", "B"), "-");

        // Ids 7, 8, then 7 again: the third line replaces the first group 7.
        Loaded again("A\nB\n", "h\nOG7_x\tgone,b\nOG8_x\tx,y\nOG7_x\tnew\n", threads);
        EXPECT_EQ(again.mor.getMappedOrthogroupID("gone", "A"), -1);
        EXPECT_EQ(again.mor.getMappedOrthogroupID("new", "A"), 7);
    }
}

TEST(MappedOrthogroupReader, ReadsOrderLinesWholeWhateverTheirLength) {
    const std::string longName(5000, 'L');
    Loaded l(longName + "\nB\tx\n", "h\nOG1_x\ta,b\n");
    EXPECT_EQ(translate(l.mor, "a", longName, "B\tx"), "b");
}

TEST(MappedOrthogroupReader, RejectsMalformedLines) {
    const std::pair<std::string, std::string> cases[] = {
        {"h\nOG1_x\ta,b\nOG2\ta\n", "Bad OG name OG2 at line 3 of "},
        {"h\nO_2\ta\n", "Bad OG name O_2 at line 2 of "},
        {"h\n_2\ta\n", "Bad OG name _2 at line 2 of "},
        {"h\nOG2147483648_x\ta\n", "Bad OG name OG2147483648_x at line 2 of "},  // beyond int
        {"h\n\nOG1_x\ta,b,c\n", "No species with id 2 at line 3 of "},           // empty lines count
    };
    for (const auto& [groups, message] : cases) {
        SCOPED_TRACE(groups);
        TempDir dir("og_bad");
        MappedOrthogroupReader mor;
        mor.readSpeciesMapping(dir.write("order.txt", "A\nB\n"));
        const std::string path = dir.write("og.txt", groups);
        EXPECT_TRUE(failsWith([&] { mor.readFile(path, TextInput::LF, ThreadPool(1)); }, message + path));
    }
}

// A large file read in parts on threads: without faults, the groups are
// those of reading it on one thread, also where a group's lines span two
// parts; of two faults in different parts, the earlier in the file is the
// one reported.
TEST(MappedOrthogroupReader, PartsOfALargeFileReadAsOne) {
    // Group g: line 3g - 1 names its member in A, line 3g in B, line 3g + 1
    // in C (the member of line n is a, b or c n + 1).
    std::string groups = "h\n";
    for (int k = 3; k < 3003; ++k) {
        std::string members[] = {"NONE,", "NONE,", "NONE"};
        members[k % 3] = std::string(1, static_cast<char>('a' + k % 3)) + std::to_string(k) + (k % 3 < 2 ? "," : "");
        groups += "OG" + std::to_string(k / 3) + "_x\t" + members[0] + members[1] + members[2] + "\n";
    }
    for (const unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Loaded l("A\nB\nC\n", groups, threads);
        for (int g = 1; g < 1001; g += 7) {
            const std::string a = "a" + std::to_string(3 * g);
            EXPECT_EQ(translate(l.mor, a, "A", "B"), "b" + std::to_string(3 * g + 1));
            EXPECT_EQ(translate(l.mor, a, "A", "C"), "c" + std::to_string(3 * g + 2));
            EXPECT_EQ(l.mor.getMappedOrthogroupID(a, "A"), g);
        }
        TempDir dir("og_parts");
        const std::string order = dir.write("order.txt", "A\nB\nC\n");
        const auto failure = [&](const std::string& content, const std::string& message) {
            MappedOrthogroupReader mor;
            mor.readSpeciesMapping(order);
            const std::string path = dir.write("og.txt", content);
            EXPECT_TRUE(failsWith([&] { mor.readFile(path, TextInput::LF, ThreadPool(threads)); }, message + path));
        };
        // Line 299 (OG100's first) with a bad name; line 2699 (a2700's) with
        // a member too many.
        std::string faulty = groups;
        faulty.replace(faulty.find("\nOG100_x") + 1, 8, "OG100x\t");
        faulty.replace(faulty.find("\ta2700,NONE,NONE\n"), 17, "\ta2700,NONE,NONE,x");
        failure(faulty, "Bad OG name OG100x at line 299 of ");
        const std::size_t at = groups.find("NONE,NONE,c1502");
        failure(groups.substr(0, at) + "NONE,NONE,NONE,NONE" + groups.substr(at + 15),
                "No species with id 3 at line 1501 of ");
    }
}

// A missing order file leaves the map empty; a missing orthogroup file is
// refused, naming it, rather than read as a file without groups.
TEST(MappedOrthogroupReader, MissingFiles) {
    MappedOrthogroupReader mor;
    mor.readSpeciesMapping("/nonexistent/order.txt");
    EXPECT_TRUE(failsWith([&] { mor.readFile("/nonexistent/og.txt", TextInput::LF, ThreadPool(1)); },
                          "Cannot open orthogroup file /nonexistent/og.txt: No such file or directory"));
    EXPECT_EQ(mor.getMappedOrthogroup("a", "A"), nullptr);
}
