#include "MappedOrthogroupReader.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_set>

#include "FatalError.h"
#include "ParallelFor.h"
#include "TextInput.h"

void MappedOrthogroupReader::readSpeciesMapping(const std::string& aFName) {
    // A file that cannot be opened leaves the map empty; the first name
    // translation then reports the missing region.
    TextInput::forEachLine(aFName, [&](std::string_view line, std::size_t) { speciesIDNameMap.emplace_back(line); });
}

void MappedOrthogroupReader::readFile(const std::string& aFName, TextInput::LineEnds ends, unsigned threads) {
    fileName = aFName;
    positionsByName.resize(speciesIDNameMap.size());
    for (std::size_t p = 0; p < positionsByName.size(); ++p) positionsByName[p] = p;
    std::stable_sort(positionsByName.begin(), positionsByName.end(),
                     [&](std::size_t a, std::size_t b) { return speciesIDNameMap[a] < speciesIDNameMap[b]; });
    rankOfPosition.resize(positionsByName.size());
    for (std::size_t r = 0; r < positionsByName.size(); ++r) rankOfPosition[positionsByName[r]] = r;
    // The lines read in parts on the threads, then the groups made from the
    // parts in file order, as reading line after line would make them.
    std::vector<Part> parts(threads > 1 ? 4 * std::size_t{threads} : 1);
    const auto makeGroups = [&] {
        MappedOrthogroup* current = nullptr;
        int previousID = 0;
        for (const Part& part : parts)
            for (const GroupLine& line : part.lines) {
                if (current == nullptr || line.id != previousID) {
                    // Lines of one group are consecutive; a later group with an id
                    // already seen replaces the earlier one.
                    auto group = std::make_unique<MappedOrthogroup>();
                    group->setID(line.id);
                    current = group.get();
                    orthogroupSet[line.id] = std::move(group);
                }
                previousID = line.id;
                if (line.first != line.last)
                    current->setMembers({part.members.begin() + static_cast<std::ptrdiff_t>(line.first),
                                         part.members.begin() + static_cast<std::ptrdiff_t>(line.last)});
            }
    };
    const bool readable = TextInput::forEachLineInParts(
        "reading the orthogroup file", aFName, parts.size(), threads,
        [&](std::size_t k, std::string_view line, std::size_t lineNo) { readLine(line, lineNo, parts[k]); }, ends,
        makeGroups);
    const int error = errno;  // why the file could not be read, before anything else can change it
    // Read as empty, it would make every region unknown, and the messages
    // would name the assignment files instead.
    if (!readable) throw FatalError("Cannot open orthogroup file " + aFName + TextInput::reason(error));
    generateGeneOrthoMap(threads);
}

void MappedOrthogroupReader::readLine(std::string_view line, std::size_t lineNo, Part& part) const {
    if (lineNo == 1) return;  // the header, whatever it holds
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
    if (count == 0) return;
    const std::string_view name = fields[0];
    // The name is two characters of any kind, the id in decimal, "_", free text.
    const std::size_t underscore = name.find('_');
    const auto where = [&] { return " at line " + std::to_string(lineNo) + " of " + fileName; };
    if (underscore == std::string_view::npos || underscore < 2)
        throw FatalError("Bad OG name " + std::string(name) + where());
    // An id beyond int is refused: clamped, distinct groups would merge.
    bool clamped = false;
    const int id = TextInput::leadingInt(name.substr(2, underscore - 2), nullptr, &clamped);
    if (clamped) throw FatalError("Bad OG name " + std::string(name) + where());
    const std::size_t first = part.members.size();
    if (count > 1) addMembers(fields[1], part, where);
    part.lines.push_back({id, first, part.members.size()});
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

void MappedOrthogroupReader::generateGeneOrthoMap(unsigned threads) {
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
    ParallelFor::run("indexing orthogroups", indexes.size(), threads, [&](std::size_t k) {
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
