#ifndef MAPPEDORTHOGROUPREADER_H
#define MAPPEDORTHOGROUPREADER_H

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/TextInput.h"
#include "input/MappedOrthogroup.h"
#include "input/NameIndex.h"
#include "parallel/ThreadPool.h"

// The orthogroup map: which group holds a name in a cell type, and what that
// group's member is in another cell type. Filled once per run from the cell-type
// order file (the positions of the member lists) and the orthogroup file, then
// only read. Owns its groups. Invariant after reading: every (cell type, name)
// member of a held group is indexed to that group, or to the group of larger
// id of another listing the same name for that cell type.
class MappedOrthogroupReader {
public:
    // Every non-empty line of the order file, whole, is the name of the next position.
    void readSpeciesMapping(const std::string& aFName);
    // The same from the lines of the order file orderFile, already read.
    void setSpeciesMapping(std::vector<std::string> orderLines, const std::string& orderFile) {
        speciesIDNameMap = std::move(orderLines);
        orderFileName = orderFile;
    }
    // The named form's reading of the orthogroup file: each layout mistake
    // named where it is first seen (see readFile). firstLineAbsent: the cell
    // type of the order file's first line does not take part, so that line
    // may be a header, which a member list one short then points to.
    void setStrict(bool on, bool firstAbsent = false) {
        strict = on;
        firstLineAbsent = firstAbsent;
    }
    // Reads the orthogroup file (after readSpeciesMapping) and builds the index,
    // each cell type's on one of parallel's threads. Throws FatalError when the
    // file cannot be read, and on a malformed group name or an over-long
    // member list, naming the line and the file. With setStrict also on a
    // line after the first without a tab, a first line that is an orthogroup
    // instead of the header, a ";" in a member list, a member list that has not one member
    // per cell type of the order file, and an orthogroup number that is used
    // again after other groups: the first of them in the file.
    void readFile(const std::string& aFName, TextInput::LineEnds ends, const ThreadPool& parallel);
    const std::string& getFileName() const { return fileName; }
    const std::string& getOrderFileName() const { return orderFileName; }

    // Where a name is listed for a cell type other than celltype: that cell
    // type and the group, for a message on a name not found; nothing when
    // no other cell type lists it (or the groups are dropped).
    struct Listing {
        const std::string* celltype;
        const MappedOrthogroup* group;
    };
    std::optional<Listing> listedElsewhere(const std::string& geneName, const std::string& celltype) const;

    // The id of the group that lists geneName for the cell type, or -1.
    int getMappedOrthogroupID(const std::string& geneName, const std::string& species) const;
    // That group, or nullptr.
    const MappedOrthogroup* getMappedOrthogroup(const std::string& geneName, const std::string& species) const;
    // Frees the groups and the index, keeping the file's name: every name is
    // then unknown. For a run whose names have all been translated.
    void dropGroups();

private:
    // A part of the file as read on a thread, before its groups are made:
    // each line's group id and its members, which are views of the file's
    // text and of speciesIDNameMap; pieces and ranks are the part's own
    // scratch.
    struct GroupLine {
        int id;
        std::size_t lineNo;
        std::size_t first, last;  // its members in members
    };
    // The lines of one part of the file. A part's first fault is kept
    // (readFile) rather than thrown at once, so that a number used again in
    // the lines before it is found, and thrown first.
    struct Part {
        std::vector<GroupLine> lines;
        MappedOrthogroup::NewMembers members;
        std::vector<std::string_view> pieces;
        std::vector<std::size_t> ranks;
    };
    void readLine(std::string_view line, std::size_t lineNo, Part& part) const;
    // where() gives " at line N of FILE", for the message on an over-long list.
    void addMembers(std::string_view memberList, Part& part, const std::function<std::string()>& where) const;
    void generateGeneOrthoMap(const ThreadPool& parallel);
    // The named form's checks of line 1 and of a data line's member list.
    void checkHeader(const std::string_view* fields, std::size_t count) const;
    void checkMemberCount(std::size_t members, std::size_t lineNo) const;

    std::string fileName;       // the orthogroup file
    std::string orderFileName;  // the cell-type order file
    bool strict = false;
    bool firstLineAbsent = false;
    std::vector<std::string> speciesIDNameMap;  // position -> cell-type name
    // The positions of speciesIDNameMap in ascending order of their names
    // (of one name, ascending).
    std::vector<std::size_t> positionsByName;
    std::vector<std::size_t> rankOfPosition;                         // position -> its index in positionsByName
    std::map<int, std::unique_ptr<MappedOrthogroup>> orthogroupSet;  // id -> group
    // cell type -> name -> group; the names are views of the members of the
    // groups held, which stay in place once the file is read. The group
    // itself rather than its id, so that a look-up is one hash look-up, not
    // one more search of a genome's groups.
    std::map<std::string, NameIndex<const MappedOrthogroup*>> geneOrthoMap;
};

#endif
