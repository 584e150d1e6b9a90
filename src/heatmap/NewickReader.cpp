/*
 * Turns text holding one Newick tree per line into flat node arrays, and derives leaf order and
 * node heights from them. read() hands each line that isn't blank to parse(), which walks it once
 * from left to right with a stack of open parentheses instead of recursion. Nodes are appended as
 * they are met, a parent before its children, and both leaves() and heights() depend on that
 * order. A malformed line travels up as a reason and a position; read() turns these into an
 * exception.
 */
#include "heatmap/NewickReader.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/FatalError.h"
#include "base/TextInput.h"
#include "heatmap/RendererLines.h"

// Index order is text order, so the leaves come out left to right: "(A,(B,C));" has its root at 0
// and its inner node at 2, and gives 1, 3, 4.
std::vector<std::size_t> NewickTree::leaves() const {
    std::vector<std::size_t> result;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        if (nodes[n].children.empty()) result.push_back(n);
    return result;
}

// A node's height is the longest sum of branch lengths down to a leaf; leaves have 0. In
// "(A:1,(B:2,C:3):4);" the inner node gets max(2, 3) = 3 and the root max(1, 3 + 4) = 7. A length
// on the root itself is not counted.
std::vector<double> NewickTree::heights() const {
    // Children come after their parent, so walking backwards finishes every
    // child before its parent.
    std::vector<double> height(nodes.size(), 0.0);
    for (std::size_t n = nodes.size(); n-- > 0;)
        for (std::size_t child : nodes[n].children)
            height[n] = std::max(height[n], height[child] + nodes[child].length);
    return height;
}

namespace {

// Ends branch lengths as well as unquoted labels. Square brackets are here although no step
// accepts them, so "A[x]" stops with an unexpected '['.
bool endsLabel(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '(':
        case ')':
        case '[':
        case ']':
        case '\'':
        case ':':
        case ';':
        case ',':
            return true;
        default:
            return false;
    }
}

std::string shown(char c) { return std::string("'") + c + "'"; }

// One line's parse. Each step returns false once it has set the reason;
// at_ is then where the fault is.
class Parser {
public:
    Parser(std::string_view text, NewickTree& tree) : text_(text), tree_(tree) {}

    bool tree();
    const std::string& reason() const { return reason_; }
    std::size_t position() const { return at_ + 1; }

private:
    bool atEnd() const { return at_ >= text_.size(); }
    // A NUL byte in the text looks like the end here, so the end itself must be tested with
    // atEnd().
    char peek() const { return atEnd() ? '\0' : text_[at_]; }
    void skipSpace() {
        while (!atEnd() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }
    bool fail(std::string reason) {
        reason_ = std::move(reason);
        return false;
    }
    std::size_t add(std::size_t parent);
    bool labelAndLength(std::size_t node);
    bool quotedLabel(std::string& label);
    bool length(double& value);

    std::string_view text_;
    NewickTree& tree_;
    std::size_t at_ = 0;
    std::string reason_;
};

// Links are indices because growing the vector may move the nodes; a reference to a node must not
// be held across this call.
std::size_t Parser::add(std::size_t parent) {
    const std::size_t node = tree_.nodes.size();
    tree_.nodes.emplace_back();
    tree_.nodes.back().parent = parent;
    if (parent != NewickTree::NO_PARENT) tree_.nodes[parent].children.push_back(node);
    return node;
}

// Expects at_ on the opening quote. For 'it''s' the first round appends "it" and one quote, the
// second appends "s" and stops.
bool Parser::quotedLabel(std::string& label) {
    const std::size_t opening = at_++;
    for (;;) {
        const std::size_t quote = text_.find('\'', at_);
        if (quote == std::string_view::npos) {
            // Report the opening quote, not the end of the line.
            at_ = opening;
            return fail("a quoted label without its closing '");
        }
        label.append(text_.substr(at_, quote - at_));
        at_ = quote + 1;
        if (peek() != '\'') return true;
        label += '\'';  // '' stands for one quote
        ++at_;
    }
}

bool Parser::length(double& value) {
    skipSpace();
    const std::size_t start = at_;
    while (!atEnd() && !endsLabel(text_[at_])) ++at_;
    const std::string_view number = text_.substr(start, at_ - start);
    const std::optional<double> read = TextInput::wholeDouble(number);
    if (!read || !std::isfinite(*read) || *read < 0.0) {
        at_ = start;
        return fail(number.empty()
                        ? "':' without a branch length after it"
                        : "branch length \"" + std::string(number) + "\" is not a decimal number of at least 0");
    }
    value = *read;
    return true;
}

// Label and length are both optional here; tree() itself refuses a leaf with an empty label,
// quoted or not.
bool Parser::labelAndLength(std::size_t node) {
    skipSpace();
    std::string label;
    if (peek() == '\'') {
        if (!quotedLabel(label)) return false;
    } else {
        const std::size_t start = at_;
        while (!atEnd() && !endsLabel(text_[at_])) ++at_;
        label = text_.substr(start, at_ - start);
    }
    tree_.nodes[node].label = std::move(label);
    skipSpace();
    if (peek() != ':') return true;
    ++at_;
    return length(tree_.nodes[node].length);
}

bool Parser::tree() {
    std::vector<std::size_t> open;  // the inner nodes whose ')' is still to come
    // Pushed and popped together with open, so its back is the position of the innermost unclosed
    // '('.
    std::vector<std::size_t> openedAt;
    const auto parent = [&open] { return open.empty() ? NewickTree::NO_PARENT : open.back(); };
    for (;;) {
        // A subtree: its opening parentheses, then its leftmost leaf.
        skipSpace();
        while (peek() == '(') {
            open.push_back(add(parent()));
            openedAt.push_back(at_);
            ++at_;
            skipSpace();
        }
        const std::size_t leafAt = at_;
        const std::size_t leaf = add(parent());
        if (!labelAndLength(leaf)) return false;
        if (tree_.nodes[leaf].label.empty()) {
            at_ = leafAt;
            return fail(atEnd() ? "the line ends where a leaf's label should be" : "a leaf without a label");
        }
        // What follows the subtree: a sibling, the end of its parent, or the end.
        for (;;) {
            skipSpace();
            const char c = peek();
            if (c == ',') {
                if (open.empty()) return fail("',' outside the parentheses");
                ++at_;
                break;
            }
            if (c == ')') {
                if (open.empty()) return fail("')' without its '('");
                ++at_;
                const std::size_t node = open.back();
                open.pop_back();
                openedAt.pop_back();
                if (!labelAndLength(node)) return false;
                // The node just closed is now a finished subtree, so the same choices follow it.
                continue;
            }
            // Must come before the plain ';' case, or "(A;" would pass as a complete tree. For
            // "((A,B);" it names position 1.
            if (!open.empty() && (c == ';' || atEnd())) {
                const std::size_t unclosed = openedAt.back();
                return fail(std::string(atEnd() ? "the line ends" : "';' stands") +
                            " before the ')' of the '(' at position " + std::to_string(unclosed + 1));
            }
            if (c == ';') {
                ++at_;
                skipSpace();
                return atEnd() || fail("text after the ';' that ends the tree");
            }
            if (atEnd()) return fail("the tree does not end with ';'");
            return fail("unexpected " + shown(c) + " where ',', ')' or ';' should follow");
        }
    }
}

}  // namespace

// The position is set only on failure, when the tree still holds the nodes read before the fault.
std::string NewickReader::parse(std::string_view text, NewickTree& tree, std::size_t& position) {
    tree.nodes.clear();
    Parser parser(text, tree);
    if (parser.tree()) return "";
    position = parser.position();
    return parser.reason();
}

std::vector<NewickTree> NewickReader::read(const std::string& path) {
    std::vector<NewickTree> trees;
    const bool readable = forEachRendererLine(
        path,
        [&](std::string_view line, std::size_t lineNo) {
            // Skipped lines add no tree, so a tree's index does not give its line; tree.line does.
            if (line.find_first_not_of(" \t") == std::string_view::npos) return;
            NewickTree tree;
            std::size_t position = 0;
            const std::string reason = parse(line, tree, position);
            if (!reason.empty())
                throw FatalError::onStderr("Bad tree at line " + std::to_string(lineNo) + ", position " +
                                           std::to_string(position) + " of " + path + ": " + reason);
            tree.line = lineNo;
            trees.push_back(std::move(tree));
        },
        TextInput::LF_OR_CRLF);
    if (!readable) throw FatalError::onStderr("Cannot read tree file " + path);
    return trees;
}
