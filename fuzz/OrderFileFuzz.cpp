// The cell-type order file: read against a result directory that holds the
// probe files of a few cell types.
#include <ostream>

#include "FuzzFiles.h"
#include "base/FatalError.h"
#include "input/ProfileReader.h"
#include "parallel/ThreadPool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzfiles::maxInput) return -1;
    static const std::string results = [] {
        for (const char* celltype : {"liver", "heart", "kidney", "brain"})
            fuzzfiles::write(std::string("results/") + celltype + "_clusterassign.txt", "");
        return (fuzzfiles::scratch() / "results").string();
    }();
    const std::string order = fuzzfiles::write("order.txt", fuzzfiles::text(data, size));
    std::ostream progress(nullptr);  // discards the progress lines
    InputData input;
    try {
        ProfileReader(input, progress, ThreadPool(1)).readOrder(order, results);
    } catch (const FatalError&) {
    }
    return 0;
}
