// One cell type's assignment file, read in a run with a second, fixed cell
// type, through the expression-row check that precedes the output stages.
#include <ostream>

#include "FuzzFiles.h"
#include "app/Framework.h"
#include "base/FatalError.h"

namespace {

// Regions r1 to r6 in liver (the fuzzed file) are h1 to h6 in heart, as in
// the end-to-end fixtures the seeds come from.
std::string fixedInput() {
    std::string groups = "OGID\tmembers\n", heart, liverTable = "gene\tH3K4me3\n", heartTable = "gene\tH3K4me3\n";
    for (int i = 1; i <= 6; ++i) {
        const std::string n = std::to_string(i);
        groups += "OG" + n + "_a\tr" + n + ",h" + n + "\n";
        heart += "h" + n + "\t" + std::to_string(i % 3) + "\n";
        liverTable += "r" + n + "\t" + n + ".5\n";
        heartTable += "h" + n + "\t" + n + "\n";
    }
    fuzzfiles::write("results/liver_clusterassign.txt", "");
    fuzzfiles::write("results/heart_clusterassign.txt", "");
    fuzzfiles::write("results/heart_speciesspecnames_clusterassign.txt", heart);
    fuzzfiles::write("results/liver_exprtab.txt", liverTable);
    fuzzfiles::write("results/heart_exprtab.txt", heartTable);
    fuzzfiles::write("og.txt", groups);
    fuzzfiles::write("order.txt", "liver\nheart\n");
    return (fuzzfiles::scratch() / "results").string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzfiles::maxInput) return -1;
    static const std::string results = fixedInput();
    fuzzfiles::write("results/liver_speciesspecnames_clusterassign.txt", fuzzfiles::text(data, size));
    std::ostream discard(nullptr);  // discards the progress lines
    Framework framework(discard, discard);
    try {
        framework.readInputs({results, (fuzzfiles::scratch() / "order.txt").string(),
                              (fuzzfiles::scratch() / "og.txt").string(), "liver"});
    } catch (const FatalError&) {
    }
    return 0;
}
