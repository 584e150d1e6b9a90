// The named form's checks of how inputs are laid out, below the end-to-end
// table of EndToEndNamed.StrictChecksRefuseTheRun: the parsers and finders
// they use, and the orthogroup file's first mistake on every thread count.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "TestFiles.h"
#include "base/Suggestion.h"
#include "input/InputChecks.h"
#include "input/MappedOrthogroupReader.h"
#include "input/ProfileReader.h"
#include "parallel/ThreadPool.h"

TEST(InputChecks, ClusterNumberMustBeWhole) {
    const struct {
        const char* field;
        int number;         // when fault is empty
        const char* fault;  // empty when the field is a cluster number
    } cases[] = {
        {"4", 4, ""},
        {"+4", 4, ""},
        {"007", 7, ""},
        {"2147483647", 2147483647, ""},
        {"4.7", 0, "the cluster number \"4.7\" is not a whole number"},
        {"4.0", 0, "the cluster number \"4.0\" is not a whole number"},
        {"1e3", 0, "the cluster number \"1e3\" is not a whole number"},
        {" 4", 0, "the cluster number \" 4\" is not a whole number"},
        {"4 ", 0, "the cluster number \"4 \" is not a whole number"},
        {"+", 0, "the cluster number \"+\" is not a whole number"},
        {"+-4", 0, "the cluster number \"+-4\" is not a whole number"},
        {"four", 0, "the cluster number \"four\" is not a whole number"},
        {"-3", 0, "negative cluster number -3"},
        {"2147483648", 0, "cluster number beyond the range of int"},
        {"-99999999999", 0, "cluster number beyond the range of int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        int number = -1;
        EXPECT_EQ(InputChecks::clusterNumberFault(c.field, number), c.fault);
        if (*c.fault == '\0') {
            EXPECT_EQ(number, c.number);
        }
    }
}

// Labels that only differ by blanks or case are two labels; a blank inside
// a label is part of the name.
TEST(InputChecks, LabelsThatAreFine) {
    const std::vector<std::string_view> labels = {"H3K4me3", "h3k4me3", "H3K27 ac", "x"};
    EXPECT_FALSE(fatalFrom([&] { InputChecks::checkLabels(labels, 1, "t.txt"); }).thrown);
}

// The name meant by a cell type of the order file: case and blanks around it
// first, then up to two slips; nothing for a name too far or too short.
TEST(Suggestion, NearestNameOfACellType) {
    const std::vector<std::string> known = {"brain", "heart", "liver"};
    const std::pair<const char*, const char*> cases[] = {
        {"Heart", "heart"}, {"HEART", "heart"}, {"heart ", "heart"}, {" Liver\r", "liver"},
        {"brian", "brain"}, {"hart", "heart"},  {"livr", "liver"},   {"kidney", ""},
        {"hx", ""},         {"lung", ""},
    };
    for (const auto& [unknown, meant] : cases) EXPECT_EQ(Suggestion::nearestName(unknown, known), meant) << unknown;
    EXPECT_EQ(Suggestion::nearestName("ab", {"AB"}), "AB");  // folded alike, however short
}

// The cell types whose assignment file the results hold, in both layouts:
// the files of one directory, or the directories of a pattern's component
// with the placeholder (anywhere in it) that hold the file.
TEST(ProfileReader, FindsTheCellTypesInTheResults) {
    TempDir dir("results");
    for (const char* name : {"heart", "liver", "Brain x"})
        dir.write(std::string("flat/") + name + "_speciesspecnames_clusterassign.txt", "r\t1\n");
    dir.write("flat/kidney_exprtab.txt", "gene\tm\n");
    dir.write("flat/lung_clusterassign.txt", "");
    for (const char* name : {"heart", "liver"})
        dir.write(std::string("runs/run_") + name + "_v2/res/" + name + "_speciesspecnames_clusterassign.txt", "");
    dir.write("runs/run_kidney_v2/res/kidney_exprtab.txt", "");  // no assignment file
    dir.write("runs/run_lung_v3/res/lung_speciesspecnames_clusterassign.txt", "");
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {dir.path("flat"), {"Brain x", "heart", "liver"}},
        {dir.path("runs/run_#CELL#_v2/res"), {"heart", "liver"}},
        {dir.path("runs/run_#CELL#_v2/#CELL#"), {}},
        {dir.path("nothere"), {}},
    };
    for (const auto& [resultDir, names] : cases)
        EXPECT_EQ(ProfileReader::celltypesInResults(resultDir), names) << resultDir;
}

// Of two layout mistakes the earlier in the file is reported, whatever the
// thread count: an orthogroup number used again before a bad line in the
// same part or a later one, and a bad line before a number used again.
TEST(MappedOrthogroupReader, NamedFormReportsTheFirstLayoutMistake) {
    std::string groups = "OGID\tmembers\n";
    for (int g = 1; g <= 3000; ++g) groups += "OG" + std::to_string(g) + "_x\ta" + std::to_string(g) + ",b\n";
    const auto lineOf = [&](int g) { return "\nOG" + std::to_string(g) + "_x\t"; };
    const auto replaced = [&](std::string text, int g, const std::string& by) {
        const std::size_t at = text.find(lineOf(g)) + 1;
        return text.replace(at, lineOf(g).size() - 1, by);
    };
    // line g + 1 holds group g
    const std::string reused = replaced(groups, 2000, "OG10_x\t");
    const struct {
        std::string content;
        const char* message;
    } cases[] = {
        {replaced(reused, 2500, "OG2500x\t"), "Orthogroup number 10 at line 2001 of "},
        {replaced(reused, 2001, "OG2001x\t"), "Orthogroup number 10 at line 2001 of "},
        {replaced(reused, 1500, "OG1500_x a1500,b\nOG1500_y\t"), "No tab on line 1501 of "},
        {replaced(reused, 1999, "OG1999_x\ta1999;b\nOG1999_y\t"), "\";\" in the member list at line 2000 of "},
    };
    for (const unsigned threads : {1u, 2u, 4u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + c.message);
            TempDir dir("og_first");
            MappedOrthogroupReader mor;
            mor.readSpeciesMapping(dir.write("order.txt", "A\nB\n"));
            mor.setStrict(true);
            const std::string path = dir.write("og.txt", c.content);
            const Thrown thrown = fatalFrom([&] { mor.readFile(path, TextInput::LF, ThreadPool(threads)); });
            EXPECT_EQ(thrown.line.rfind(c.message + path, 0), 0u) << thrown.line;
        }
    }
}

// Line 1 of the orthogroup file is the header, skipped whatever it holds: one
// label, labels separated by blanks, a name that looks like an orthogroup's
// with too few members. Only an orthogroup with a member per cell type there,
// the header forgotten, is refused.
TEST(MappedOrthogroupReader, NamedFormSkipsAnyHeaderButAMissingOne) {
    const std::string groups = "OG1_x\ta1,b1\nOG2_x\ta2,b2\n";
    const struct {
        std::string header;
        bool refused;
    } cases[] = {
        {"OGID\tmembers", false}, {"#orthogroups", false}, {"Orthogroup", false}, {"OGID members", false}, {"", false},
        {"OG0_x\tonly", false},   {"OG0_x\ta0,b0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        TempDir dir("og_header");
        MappedOrthogroupReader mor;
        mor.readSpeciesMapping(dir.write("order.txt", "A\nB\n"));
        mor.setStrict(true);
        const std::string path = dir.write("og.txt", c.header + "\n" + groups);
        if (c.refused) {
            const Thrown thrown = fatalFrom([&] { mor.readFile(path, TextInput::LF, ThreadPool(1)); });
            EXPECT_EQ(thrown.line.rfind("Line 1 of " + path + " is the header and is not read", 0), 0u) << thrown.line;
            continue;
        }
        mor.readFile(path, TextInput::LF, ThreadPool(1));
        EXPECT_EQ(mor.getMappedOrthogroupID("a1", "A"), 1);
        EXPECT_EQ(mor.getMappedOrthogroupID("b2", "B"), 2);
        EXPECT_EQ(mor.getMappedOrthogroupID("a0", "A"), -1);
    }
}
