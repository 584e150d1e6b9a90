#include "input/MappedOrthogroupReader.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "base/TextInput.h"
#include "parallel/PieceFailures.h"
#include "parallel/ThreadPool.h"

void MappedOrthogroupReader::readSpeciesMapping(const std::string& aFName) {
    // A file that cannot be opened leaves the map empty; the first name
    // translation then reports the missing region.
    orderFileName = aFName;
    TextInput::forEachLine(aFName, [&](std::string_view line, std::size_t) { speciesIDNameMap.emplace_back(line); });
}

namespace {

// Thrown by a part at its first fault, which the part keeps: the lines before
// it are all the part has read.
struct PartStopped {};

}  // namespace

void MappedOrthogroupReader::readFile(const std::string& aFName, TextInput::LineEnds ends, const ThreadPool& parallel) {
    fileName = aFName;
    positionsByName.resize(speciesIDNameMap.size());
    for (std::size_t p = 0; p < positionsByName.size(); ++p) positionsByName[p] = p;
    std::stable_sort(positionsByName.begin(), positionsByName.end(),
                     [&](std::size_t a, std::size_t b) { return speciesIDNameMap[a] < speciesIDNameMap[b]; });
    rankOfPosition.resize(positionsByName.size());
    for (std::size_t r = 0; r < positionsByName.size(); ++r) rankOfPosition[positionsByName[r]] = r;
    // The lines read in parts on the threads, then the groups made from the
    // parts in file order, as reading line after line would make them.
    std::vector<Part> parts(parallel.threads() > 1 ? 4 * std::size_t{parallel.threads()} : 1);
    // The named form's check that a number names one group: the lines of one
    // group are consecutive, so a number seen again after another is a
    // mistake (a copied block, two files joined), which would otherwise
    // replace the earlier group.
    const auto usedAgain = [&](const GroupLine& line, std::size_t firstLine) {
        return FatalError("Orthogroup number " + std::to_string(line.id) + " at line " + std::to_string(line.lineNo) +
                          " of " + fileName + " was already used at line " + std::to_string(firstLine) +
                          ": the lines of one orthogroup are consecutive, and each number names one orthogroup");
    };
    const auto makeGroups = [&] {
        MappedOrthogroup* current = nullptr;
        int previousID = 0;
        for (const Part& part : parts)
            for (const GroupLine& line : part.lines) {
                if (current == nullptr || line.id != previousID) {
                    // Lines of one group are consecutive; a later group with an id
                    // already seen replaces the earlier one.
                    auto [held, added] = orthogroupSet.try_emplace(line.id);
                    if (!added && strict) throw usedAgain(line, held->second->getLine());
                    held->second = std::make_unique<MappedOrthogroup>();
                    current = held->second.get();
                    current->setID(line.id);
                    current->setLine(line.lineNo);
                }
                previousID = line.id;
                if (line.first != line.last)
                    current->setMembers({part.members.begin() + static_cast<std::ptrdiff_t>(line.first),
                                         part.members.begin() + static_cast<std::ptrdiff_t>(line.last)});
            }
    };
    // After a fault, the numbers of the lines before it (the members are
    // gone with the text), in order, up to the part that stopped.
    const auto checkNumbersUpTo = [&](std::size_t last) {
        if (!strict) return;
        std::unordered_map<int, std::size_t> firstLine;
        const GroupLine* previous = nullptr;
        for (std::size_t k = 0; k <= last; ++k)
            for (const GroupLine& line : parts[k].lines) {
                if (previous == nullptr || line.id != previous->id) {
                    const auto [seen, first] = firstLine.try_emplace(line.id, line.lineNo);
                    if (!first) throw usedAgain(line, seen->second);
                }
                previous = &line;
            }
    };
    bool readable = false;
    PieceFailures failures;  // by part
    try {
        readable = TextInput::forEachLineInParts(
            "reading the orthogroup file", aFName, parts.size(), parallel,
            [&](std::size_t k, std::string_view line, std::size_t lineNo) {
                try {
                    readLine(line, lineNo, parts[k]);
                } catch (...) {
                    failures.keepCurrent(k);
                    throw PartStopped();
                }
            },
            ends, makeGroups);
    } catch (const PartStopped&) {
        // The first part that stopped holds the first fault; a number used
        // again before it comes first.
        checkNumbersUpTo(failures.first());
        failures.rethrow();
    }
    const int error = errno;  // why the file could not be read, before anything else can change it
    // Read as empty, it would make every region unknown, and the messages
    // would name the assignment files instead.
    if (!readable) throw FatalError("Cannot open orthogroup file " + aFName + TextInput::reason(error));
    generateGeneOrthoMap(parallel);
}

void MappedOrthogroupReader::readLine(std::string_view line, std::size_t lineNo, Part& part) const {
    // Fields without a vector: the first two are all that is read.
    std::string_view fields[2];
    std::size_t count = 0, pos = 0;
    while (count < 2 && pos < line.size()) {
        while (pos < line.size() && line[pos] == '\t') ++pos;  // a run of tabs is one separator
        if (pos == line.size()) break;
        const std::size_t stop = std::min(line.find('\t', pos), line.size());
        fields[count++] = line.substr(pos, stop - pos);
        pos = stop;
    }
    if (strict && lineNo == 1) checkHeader(fields, count);
    if (lineNo == 1 || count == 0) return;  // the header, whatever it holds
    // Blanks instead of tabs would make the whole line one group name.
    if (strict && line.find('\t') == std::string_view::npos)
        throw FatalError("No tab on line " + std::to_string(lineNo) + " of " + fileName +
                         ": expected an orthogroup name, a tab and the member list");
    const std::string_view name = fields[0];
    // The name is two characters of any kind, the id in decimal, "_", free text.
    const std::size_t underscore = name.find('_');
    const auto where = [&] { return " at line " + std::to_string(lineNo) + " of " + fileName; };
    const auto quoted = [&](std::string_view text) { return strict ? Messages::name(text) : Messages::excerpt(text); };
    if (underscore == std::string_view::npos || underscore < 2)
        throw FatalError("Bad OG name " + quoted(name) + where());
    // An id beyond int is refused: clamped, distinct groups would merge.
    bool clamped = false;
    const int id = TextInput::leadingInt(name.substr(2, underscore - 2), nullptr, &clamped);
    if (clamped) throw FatalError("Bad OG name " + quoted(name) + where());
    const std::size_t first = part.members.size();
    if (count > 1) {
        if (strict && fields[1].find(';') != std::string_view::npos)
            throw FatalError("\";\" in the member list" + where() + ": members are separated by commas");
        if (strict)
            checkMemberCount(static_cast<std::size_t>(std::count(fields[1].begin(), fields[1].end(), ',')) + 1, lineNo);
        addMembers(fields[1], part, where);
    }
    part.lines.push_back({id, lineNo, first, part.members.size()});
}

// Line 1 is the header and is not read, whatever it holds (one label such
// as "Orthogroup", labels separated by blanks). The one mistake refused is a
// missing header: line 1 is an orthogroup with a member per cell type, which
// would otherwise surface as regions missing from the file.
void MappedOrthogroupReader::checkHeader(const std::string_view* fields, std::size_t count) const {
    if (count < 2) return;
    // A group name: two characters, digits, "_".
    const std::string_view name = fields[0];
    const std::size_t underscore = name.find('_');
    if (underscore == std::string_view::npos || underscore < 3) return;
    const std::string_view digits = name.substr(2, underscore - 2);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return;
    const auto pieces = static_cast<std::size_t>(std::count(fields[1].begin(), fields[1].end(), ',')) + 1;
    if (pieces != speciesIDNameMap.size()) return;
    throw FatalError("Line 1 of " + fileName + " is the header and is not read, but it holds orthogroup " +
                     std::string(name) +
                     " with a member per cell type: add a header line (such as OGID, a tab, "
                     "members) above it");
}

void MappedOrthogroupReader::checkMemberCount(std::size_t members, std::size_t lineNo) const {
    const std::size_t celltypes = speciesIDNameMap.size();
    if (members == celltypes) return;
    const std::string listed = "order file " + orderFileName + " lists " + std::to_string(celltypes) +
                               (celltypes == 1 ? " cell type" : " cell types");
    const std::string has = std::to_string(members) + (members == 1 ? " member" : " members");
    const std::string at = " line " + std::to_string(lineNo) + " of " + fileName;
    // A header line in the order file makes one cell type too many.
    const std::string header =
        members + 1 == celltypes && firstLineAbsent
            ? " (is line 1 of " + orderFileName + ", " + speciesIDNameMap[0] + ", a header? The order file has none)"
            : "";
    const std::string expected = "; expected one member per cell type, in the order of the order file, NONE for none";
    if (members > celltypes)
        throw FatalError("No species with id " + std::to_string(celltypes) + " at" + at + ": the " + listed +
                         " but the line has " + has + expected);
    throw FatalError("The " + listed + " but" + at + " has " + has + expected + header);
}

void MappedOrthogroupReader::addMembers(std::string_view memberList, Part& part,
                                        const std::function<std::string()>& where) const {
    std::vector<std::string_view>& pieces = part.pieces;
    TextInput::splitAt(memberList, ',', pieces);  // a comma at the end leaves one more, empty, piece
    if (pieces.size() > speciesIDNameMap.size())
        throw FatalError("No species with id " + std::to_string(speciesIDNameMap.size()) + where());
    // In ascending cell-type order; a cell type at several positions takes
    // the member of the last of them that names one.
    MappedOrthogroup::NewMembers& members = part.members;
    const std::size_t first = members.size();
    const auto take = [&](std::size_t position) {
        if (position >= pieces.size() || pieces[position] == "NONE") return;
        const std::string& species = speciesIDNameMap[position];
        if (members.size() > first && members.back().first == species)
            members.back().second = pieces[position];
        else
            members.emplace_back(species, pieces[position]);
    };
    // The positions in name order: all of them where the line has most, its
    // own sorted where it has few of many (an order file may list far more
    // cell types than a line has members; walking them all for every line
    // would cost lines times cell types).
    if (8 * pieces.size() >= positionsByName.size()) {
        for (const std::size_t position : positionsByName) take(position);
        return;
    }
    std::vector<std::size_t>& ranks = part.ranks;
    ranks.clear();
    for (std::size_t position = 0; position < pieces.size(); ++position) ranks.push_back(rankOfPosition[position]);
    std::sort(ranks.begin(), ranks.end());
    for (const std::size_t rank : ranks) take(positionsByName[rank]);
}

void MappedOrthogroupReader::generateGeneOrthoMap(const ThreadPool& parallel) {
    // Made anew from the groups held, which a second file may have replaced:
    // each cell type's index on a thread of its own, from the groups in
    // ascending ids, so that a name listed by several groups ends at the
    // largest id. The members' cell types are those of the order file; one
    // that no group has a member in has no index.
    geneOrthoMap.clear();
    std::vector<const MappedOrthogroup*> groups;
    groups.reserve(orthogroupSet.size());
    for (const auto& [id, group] : orthogroupSet) groups.push_back(group.get());
    // Only the cell types some group has a member in, found in one pass over
    // the members: an order file may list many cell types without results,
    // and scanning every group for each of them would cost cell types times
    // groups.
    std::unordered_set<std::string_view> present;
    for (const MappedOrthogroup* group : groups)
        for (const auto& member : group->getOrthoMembers_names()) present.insert(member.first);
    std::vector<std::pair<std::string, NameIndex<const MappedOrthogroup*>>> indexes;
    for (const std::size_t position : positionsByName)
        if ((indexes.empty() || indexes.back().first != speciesIDNameMap[position]) &&
            present.contains(speciesIDNameMap[position]))
            indexes.emplace_back(speciesIDNameMap[position], NameIndex<const MappedOrthogroup*>());
    parallel.run("indexing orthogroups", indexes.size(), [&](std::size_t k) {
        const std::string& species = indexes[k].first;
        NameIndex<const MappedOrthogroup*>& index = indexes[k].second;
        std::size_t count = 0;
        for (const MappedOrthogroup* group : groups) count += group->getSpeciesHit(species) != nullptr ? 1 : 0;
        index.reserve(count);
        for (const MappedOrthogroup* group : groups)
            if (const std::string* gene = group->getSpeciesHit(species)) *index.tryEmplace(*gene, group).first = group;
    });
    for (auto& [species, index] : indexes) geneOrthoMap.emplace(species, std::move(index));
}

std::optional<MappedOrthogroupReader::Listing> MappedOrthogroupReader::listedElsewhere(
    const std::string& geneName, const std::string& celltype) const {
    for (const auto& [species, index] : geneOrthoMap)
        if (species != celltype)
            if (const MappedOrthogroup* const* hit = index.find(geneName)) return Listing{&species, *hit};
    return std::nullopt;
}

void MappedOrthogroupReader::dropGroups() {
    geneOrthoMap.clear();
    orthogroupSet.clear();
}

int MappedOrthogroupReader::getMappedOrthogroupID(const std::string& geneName, const std::string& species) const {
    const MappedOrthogroup* group = getMappedOrthogroup(geneName, species);
    return group == nullptr ? -1 : group->getID();
}

const MappedOrthogroup* MappedOrthogroupReader::getMappedOrthogroup(const std::string& geneName,
                                                                    const std::string& species) const {
    const auto index = geneOrthoMap.find(species);
    if (index == geneOrthoMap.end()) return nullptr;
    const MappedOrthogroup* const* hit = index->second.find(geneName);
    // A group numbered -1 (OG-1_...) is found by id but not as a group:
    // -1 is the id look-up's answer for no group.
    return hit == nullptr || (*hit)->getID() == -1 ? nullptr : *hit;
}
