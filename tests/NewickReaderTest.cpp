/*
 * Tests the Newick parser on single lines and on whole files. NewickReader::parse fills a tree and
 * returns an empty reason, or returns a reason and sets the position of the fault;
 * NewickReader::read applies this to a file and turns a fault into a failure with a full message.
 * The cases go from exact trees and exact faults to a very deep tree and random text, where only
 * general rules can be checked.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "TestFiles.h"
#include "heatmap/NewickReader.h"

namespace {

// For text that must parse. A fault is recorded with its position but does not stop the test, so
// the caller still gets whatever tree was built.
NewickTree parsed(const std::string& text) {
    NewickTree tree;
    std::size_t position = 0;
    const std::string reason = NewickReader::parse(text, tree, position);
    EXPECT_EQ(reason, "") << text << " at " << position;
    return tree;
}

// leaves() gives indices into nodes, here turned into labels in the same order, left to right as
// in the text.
std::vector<std::string> leafLabels(const NewickTree& tree) {
    std::vector<std::string> labels;
    for (std::size_t leaf : tree.leaves()) labels.push_back(tree.nodes[leaf].label);
    return labels;
}

}  // namespace

TEST(NewickReader, ReadsLabelsLengthsAndHeights) {
    const NewickTree tree = parsed("((a:0.1,b:0.1):0.2,c:0.3)6;");
    ASSERT_EQ(tree.nodes.size(), 5u);
    EXPECT_EQ(tree.nodes[0].label, "6");  // the root's label
    EXPECT_EQ(tree.nodes[0].parent, NewickTree::NO_PARENT);
    // Nodes are numbered as their subtrees open in the text: root 0, the inner node 1, a 2, b 3, c
    // 4. The root's children are therefore 1 and 4.
    EXPECT_EQ(tree.nodes[0].children, (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(leafLabels(tree), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(tree.nodes[1].length, 0.2);
    EXPECT_EQ(tree.nodes[4].length, 0.3);
    // Written as a sum because the comparison is exact: in doubles 0.1 + 0.2 is slightly more than
    // 0.3, so the path through node 1 also beats c's 0.3.
    EXPECT_EQ(tree.heights(), (std::vector<double>{0.1 + 0.2, 0.1, 0.0, 0.0, 0.0}));

    // Not a tree of merge distances: a node's height is its longest way down;
    // a missing length is 0.
    EXPECT_EQ(parsed("((a:1,b:3)x:2,c);").heights(), (std::vector<double>{5, 3, 0, 0, 0}));

    // Blanks around tokens are dropped, but quotes keep blanks and punctuation in a label, and a
    // doubled quote inside them stands for one. An underscore stays an underscore.
    const std::pair<const char*, std::vector<std::string>> labels[] = {
        {"a;", {"a"}},
        {" ( a , b ) ; ", {"a", "b"}},
        {"\t(a:1e-3,\tb:+2)root:0;", {"a", "b"}},
        {"('gene 1','it''s',gene_2,'(x:y);');", {"gene 1", "it's", "gene_2", "(x:y);"}},
        {"(((((a,b),c),d),e),f);", {"a", "b", "c", "d", "e", "f"}},
        {"(gene0003:0.5,(HRT_gene-1.2|x:0.25,g#3:0.25):0.25);", {"gene0003", "HRT_gene-1.2|x", "g#3"}},
    };
    for (const auto& [text, expected] : labels) {
        SCOPED_TRACE(text);
        EXPECT_EQ(leafLabels(parsed(text)), expected);
    }
}

TEST(NewickReader, FaultsNameTheirPosition) {
    // Positions count from 1, and a line that ends too early is faulted one past its end: "(a,b)"
    // has 5 characters and gives 6. A bad length is placed at its first character, an unclosed
    // label at its opening quote. In "(a,'b'');" the two quotes after b read as one quote inside
    // the label, which then never closes.
    const std::tuple<const char*, std::size_t, const char*> cases[] = {
        {"(a,b)", 6, "the tree does not end with ';'"},
        {"(a,b", 5, "the line ends before the ')' of the '(' at position 1"},
        {"((a,b);", 7, "';' stands before the ')' of the '(' at position 1"},
        {"(a,b));", 6, "')' without its '('"},
        {"a,b;", 2, "',' outside the parentheses"},
        {"(a,,b);", 4, "a leaf without a label"},
        {"(,b);", 2, "a leaf without a label"},
        {"();", 2, "a leaf without a label"},
        {"(a,b); x", 8, "text after the ';' that ends the tree"},
        {"(a b);", 4, "unexpected 'b' where ',', ')' or ';' should follow"},
        {"(a:x,b);", 4, "branch length \"x\" is not a decimal number of at least 0"},
        {"(a:-1,b);", 4, "branch length \"-1\" is not"},
        {"(a:inf,b);", 4, "branch length \"inf\" is not"},
        {"(a:,b);", 4, "':' without a branch length after it"},
        {"(a[comment],b);", 3, "unexpected '['"},
        {"('a,b);", 2, "a quoted label without its closing '"},
        {"(a,'b'');", 4, "a quoted label without its closing '"},
        {"(a,", 4, "the line ends where a leaf's label should be"},
    };
    for (const auto& [text, position, reason] : cases) {
        SCOPED_TRACE(text);
        NewickTree tree;
        std::size_t at = 0;
        // Searched for rather than compared whole, since some of the expected reasons are only the
        // start of the message.
        EXPECT_NE(NewickReader::parse(text, tree, at).find(reason), std::string::npos)
            << NewickReader::parse(text, tree, at);
        EXPECT_EQ(at, position);
    }
}

// One tree a line; empty and blank lines skipped, "\r\n" read as "\n"; a fault
// names the file, the line and the position.
TEST(NewickReader, ReadsEveryLineOfAFile) {
    TempDir dir("newick_reader");
    const std::string good = dir.write("trees.nwk", "(a:1,b:1)3;\r\n\n   \n(c:2,(d:1,e:1):1)7;\nf;");
    const std::vector<NewickTree> trees = NewickReader::read(good);
    ASSERT_EQ(trees.size(), 3u);
    EXPECT_EQ(trees[0].line, 1u);
    EXPECT_EQ(leafLabels(trees[0]), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(trees[1].line, 4u);
    EXPECT_EQ(trees[1].nodes[0].label, "7");
    EXPECT_EQ(trees[2].line, 5u);
    EXPECT_TRUE(NewickReader::read(dir.write("empty.nwk", "")).empty());

    const std::string bad = dir.write("bad.nwk", "(a,b);\n\n(c,d)x y;\n");
    // The length is given because a string built from the bare literal would stop at the NUL; 7
    // characters in the first line and 8 in the second make 15.
    const std::string nul = dir.write("nul.nwk", std::string("(a,b);\n(a\0,b);\n", 15));
    const std::pair<std::string, std::string> cases[] = {
        {bad, "Bad tree at line 3, position 8 of " + bad + ": unexpected 'y' where ',', ')' or ';' should follow"},
        {dir.path("missing.nwk"), "Cannot read tree file " + dir.path("missing.nwk")},
        {nul, "NUL byte at line 2 of " + nul},
    };
    for (const auto& [path, message] : cases)
        EXPECT_TRUE(failsWith([&] { NewickReader::read(path); }, message, onStderr));
}

// The parser keeps its own stack: a tree as deep as it has leaves (a chain of
// 100,000 merges) reads, and its heights add up along the chain.
TEST(NewickReader, DeepTreesRead) {
    const std::size_t leaves = 100000;
    // With 3 leaves the text would be "((x0:1,x1:1):1,x2:2);". Leaf i's branch is as long as the
    // chain beside it is high, so every leaf lies equally far below the root, at leaves - 1.
    std::string text = std::string(leaves - 1, '(') + "x0";
    for (std::size_t i = 1; i < leaves; ++i) text += ":1,x" + std::to_string(i) + ":" + std::to_string(i) + ")";
    text += ";";
    const NewickTree tree = parsed(text);
    EXPECT_EQ(tree.leaves().size(), leaves);
    EXPECT_EQ(tree.heights().front(), static_cast<double>(leaves - 1));
    EXPECT_EQ(leafLabels(tree).back(), "x99999");
}

// Any text either reads as a tree or names a fault at a position within the
// line (or just past its end); seeded random lines of Newick's characters.
TEST(NewickReader, AnyTextReadsOrNamesAPositionInIt) {
    const std::string alphabet = "(),:;' \tab1.e-[";
    // The fixed seed and the plain remainders below give the same lines on every run, so a failure
    // can be repeated.
    std::mt19937 random(20261220);
    std::size_t trees = 0;
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 23, so the empty line is among the inputs.
        std::string text(random() % 24, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        SCOPED_TRACE(text);
        NewickTree tree;
        std::size_t position = 0;
        const std::string reason = NewickReader::parse(text, tree, position);
        if (reason.empty()) {
            ++trees;
            ASSERT_FALSE(tree.nodes.empty());
            for (std::size_t leaf : tree.leaves()) EXPECT_FALSE(tree.nodes[leaf].label.empty());
            continue;
        }
        // Position starts at 0, so this also shows that the parser set it when it named a fault.
        EXPECT_GE(position, 1u);
        EXPECT_LE(position, text.size() + 1);
    }
    // Without at least one line that reads as a tree, the checks on successful parses would never
    // have run.
    EXPECT_GT(trees, 0u);
}
