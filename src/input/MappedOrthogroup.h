#ifndef MAPPEDORTHOGROUP_H
#define MAPPEDORTHOGROUP_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One orthogroup: a numbered group with at most one member name per cell type.
// A cell type without a member has no entry.
class MappedOrthogroup {
public:
    void setID(int aid) { oid = aid; }
    int getID() const { return oid; }
    // The line of the orthogroup file where the group begins, for messages.
    void setLine(std::size_t lineNo) { line = lineNo; }
    std::size_t getLine() const { return line; }

    // Merges (cell type, member name) pairs, in ascending cell-type order and
    // each cell type once, in: a cell type already present takes the new
    // name, the others keep theirs.
    using NewMembers = std::vector<std::pair<std::string_view, std::string_view>>;
    void setMembers(std::span<const NewMembers::value_type> speciesGeneMap);
    // (cell type, member name) pairs in ascending cell-type order, each cell
    // type once: a map's order in a sorted array, which holds a genome's
    // orthogroups in about half the memory of a map per group.
    using Members = std::vector<std::pair<std::string, std::string>>;
    const Members& getOrthoMembers_names() const { return orthoMembers_names; }

    // The member name for a cell type, or nullptr when the group has none there.
    const std::string* getSpeciesHit(const std::string& specName) const;

private:
    int oid = 0;
    std::size_t line = 0;
    Members orthoMembers_names;  // cell type -> member name, ascending cell type
};

#endif
