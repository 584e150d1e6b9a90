// The two-table inputs: the input cut at its first NUL byte into the
// assignments table and the marks table (none when there is no NUL), read as
// a run of the named form reads them, each byte of a tab- or comma-separated
// table alike: the first byte of the input chooses the separator (an odd one
// a .csv name), the rest is the text. Its inputs may be long enough for a
// table of 100,000 columns (fuzz/run_all.sh gives it that length).
#include <ostream>

#include "FuzzFiles.h"
#include "app/Framework.h"
#include "base/FatalError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > fuzzfiles::inputLimit(fuzzfiles::maxTableInput)) return -1;
    const std::string extension = data[0] % 2 == 1 ? ".csv" : ".tsv";
    const std::string_view input = fuzzfiles::text(data + 1, size - 1);
    const std::size_t cut = input.find('\0');
    RunInputs inputs;
    inputs.strict = true;
    inputs.assignmentsTable = fuzzfiles::write("assignments" + extension, input.substr(0, cut));
    if (cut != std::string_view::npos) inputs.marksTable = fuzzfiles::write("marks" + extension, input.substr(cut + 1));
    std::ostream discard(nullptr);  // discards the progress lines
    Framework framework(discard, discard);
    try {
        framework.readInputs(inputs);
    } catch (const FatalError&) {
    }
    return 0;
}
