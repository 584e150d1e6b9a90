// One expression table: read it, then look up rows as the output stages do.
#include "FuzzFiles.h"
#include "base/FatalError.h"
#include "input/GeneExpManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzfiles::maxInput) return -1;
    const std::string path = fuzzfiles::write("exprtab.txt", fuzzfiles::text(data, size));
    GeneExpManager table;
    try {
        if (!table.readExpression_Withheader(path)) __builtin_trap();  // the file exists
    } catch (const FatalError&) {
        return 0;  // a line the reader refuses (a NUL byte)
    }
    volatile double sum = 0.0;
    for (const char* name : {"r1", "r2", "h1", "a1", "gene", ""}) {
        const auto row = table.getExp(name);
        if (!row) continue;
        for (double v : *row) sum = sum + v;
    }
    return 0;
}
