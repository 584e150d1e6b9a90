// The orthogroup file, with a fixed cell-type order, followed by the lookups a
// run makes: every member found must map back to its own name.
#include "FuzzFiles.h"
#include "base/FatalError.h"
#include "input/MappedOrthogroupReader.h"
#include "parallel/ThreadPool.h"

namespace {
// The cell types and some region names of the end-to-end fixtures.
const char* const celltypes[] = {"liver", "heart", "brain"};
const char* const names[] = {"r1", "h1", "b1", "r2", "h2", "NONE", ""};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzfiles::maxInput) return -1;
    static const std::string order = fuzzfiles::write("order.txt", "liver\nheart\nbrain\n");
    const std::string groups = fuzzfiles::write("og.txt", fuzzfiles::text(data, size));
    MappedOrthogroupReader reader;
    reader.readSpeciesMapping(order);
    try {
        reader.readFile(groups, TextInput::LF, ThreadPool(1));
    } catch (const FatalError&) {
        return 0;
    }
    for (const char* celltype : celltypes)
        for (const char* name : names) {
            const MappedOrthogroup* group = reader.getMappedOrthogroup(name, celltype);
            if (group == nullptr) continue;
            const std::string* self = group->getSpeciesHit(celltype);
            if (self == nullptr || *self != name) __builtin_trap();
            for (const char* other : celltypes) group->getSpeciesHit(other);
        }
    return 0;
}
