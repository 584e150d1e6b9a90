#ifndef NEWICKREADER_H
#define NEWICKREADER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A rooted tree as Newick text describes it.
//
// Holds its nodes by value. Invariants: nodes[0] is the root; every node comes
// before its children (the order in which the text names them), so a leaf
// comes after every leaf to its left; a node's children are listed in the
// text's order; every leaf has a non-empty label.
struct NewickTree {
    static constexpr std::size_t NO_PARENT = static_cast<std::size_t>(-1);

    struct Node {
        std::string label;                  // empty for an unlabelled inner node
        double length = 0.0;                // of the branch above it; 0 when the text gives none
        std::size_t parent = NO_PARENT;     // NO_PARENT for the root
        std::vector<std::size_t> children;  // empty for a leaf
    };

    std::vector<Node> nodes;
    std::size_t line = 0;  // the line of the file it stands on

    // The leaves from left to right, as indices into nodes.
    std::vector<std::size_t> leaves() const;
    // The height of every node: the largest sum of branch lengths from it down
    // to one of its leaves (leaves are at 0). In a tree of merge distances every
    // path down gives the same sum.
    std::vector<double> heights() const;
};

// Reads Newick trees, one to a line:
//   tree     = subtree [";"]                   the ";" is required
//   subtree  = "(" subtree {"," subtree} ")" [label] [":" length]
//            | label [":" length]               a leaf needs its label
//   label    = unquoted | "'" text "'"         '' in a quoted label is one '
// An unquoted label runs up to white space or one of ( ) [ ] ' : ; , and is
// taken as it is (an underscore stays an underscore, as region names have
// them). A length is a decimal number of at least 0. White space may stand
// between the parts. Empty lines are skipped and "\r\n" ends a line like "\n".
// Holds nothing between calls; the parser keeps its open nodes on a stack of
// its own, so a tree may be as deep as it has leaves.
class NewickReader {
public:
    // Every tree of the file in line order (none for an empty file). Throws
    // FatalError for standard error when the file cannot be read, or naming the
    // file, the line and the position (1-based, in bytes) of the first fault.
    static std::vector<NewickTree> read(const std::string& path);

    // One line's tree into tree; returns the reason when the text is no tree,
    // with position set to the 1-based byte at which the fault is found, and
    // an empty string otherwise.
    static std::string parse(std::string_view text, NewickTree& tree, std::size_t& position);
};

#endif
