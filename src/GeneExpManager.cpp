/*
 * Loads one expression table per object, keeping all values in a single vector and, for each
 * region, the offset and length of its row, which getExp turns into a view.
 */
#include "GeneExpManager.h"

#include "TextInput.h"

bool GeneExpManager::readExpression_Withheader(const std::string& aFName) {
    fileName = aFName;
    bool seenHeader = false;
    std::vector<std::string_view> fields;
    return TextInput::forEachLine(aFName, [&](std::string_view line, std::size_t) {
        if (!seenHeader) {
            readColNames(line);
            seenHeader = true;
            return;
        }
        TextInput::splitFields(line, fields);
        if (fields.empty()) return;
        // Values are read leniently (text that is no number gives 0); their
        // count is checked against the header where rows are used.
        Row row{values.size(), fields.size() - 1};
        for (std::size_t f = 1; f < fields.size(); ++f) values.push_back(TextInput::leadingDouble(fields[f]));
        // A repeated name takes the later row; the earlier values stay in the vector but are no
        // longer reachable.
        exprSet.insert_or_assign(std::string(fields[0]), row);
    });
}

void GeneExpManager::readColNames(std::string_view header) {
    const auto fields = TextInput::splitFields(header);
    for (std::size_t f = 1; f < fields.size(); ++f) colNames.emplace_back(fields[f]);
}

std::optional<std::span<const double>> GeneExpManager::getExp(const std::string& geneKey) const {
    const auto hit = exprSet.find(geneKey);
    if (hit == exprSet.end()) return std::nullopt;
    // Built from the offset at each call, as growth of the vector may move its data. A view is
    // valid only until more values are read.
    return std::span<const double>(values.data() + hit->second.offset, hit->second.count);
}
