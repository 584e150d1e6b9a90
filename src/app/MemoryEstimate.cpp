#include "app/MemoryEstimate.h"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/RunSettings.h"
#include "cluster/ProfileGroups.h"
#include "cluster/fast/FastCluster.h"
#include "output/RunSummary.h"

namespace {

const char* verdictName(MemoryBudget::Verdict verdict) {
    switch (verdict) {
        case MemoryBudget::Verdict::DOES_NOT_FIT:
            return "does_not_fit";
        case MemoryBudget::Verdict::MAY_NOT_FIT:
            return "may_not_fit";
        case MemoryBudget::Verdict::FITS:
            break;
    }
    return "fits";
}

}  // namespace

std::string MemoryEstimate::json() const {
    nlohmann::ordered_json line{
        {"engine", engine},           {"transitioning_regions", regions},   {"distinct_profiles", profiles},
        {"needs_bytes", need.surely}, {"worst_case_bytes", need.worstCase}, {"reserved_bytes", need.reserved},
        {"margin_bytes", margin},     {"fast_needs_bytes", fastNeed},       {"exact_needs_bytes", exactNeed}};
    line["available_bytes"] = available ? nlohmann::ordered_json(*available) : nlohmann::ordered_json(nullptr);
    line["verdict"] = verdictName(verdict);
    line["reading_peak_bytes"] = readingPeak;
    line["request_bytes"] = request;
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

MemoryBudget::Need MemoryEstimate::engineNeed(const NODEMAP& regions, bool fast, bool named) {
    const MemoryBudget::Need need =
        fast ? MemoryBudget::fastEngine(ProfileGroups::count(regions), FastCluster::countsPerCluster(regions))
             : MemoryBudget::exactEngine(regions.size());
    return named ? MemoryBudget::plus(need, MemoryBudget::regionBytes(regions)) : need;
}

MemoryEstimate MemoryEstimate::of(const NODEMAP& regions, bool fast, bool named, bool compareEngines) {
    const MemoryBudget::Need need = engineNeed(regions, fast, named);
    const MemoryBudget::Need exact = fast ? engineNeed(regions, false, named) : need;
    // A --fast run with --compare-engines must fit the exact engine too.
    const bool exactToo = fast && compareEngines;
    const MemoryBudget::Available room = MemoryBudget::available();
    MemoryEstimate figures;
    figures.engine = RunSettings::engineName(fast);
    figures.regions = regions.size();
    figures.profiles = ProfileGroups::count(regions);
    figures.need = need;
    figures.margin = MemoryBudget::margin(need.surely);
    figures.fastNeed = fast ? need.surely : engineNeed(regions, true, named).surely;
    figures.exactNeed = exact.surely;
    figures.available = room.least();
    figures.verdict = MemoryBudget::judge(MemoryBudget::withMargin(need), room);
    std::uint64_t worst = MemoryBudget::withMargin(need).worstCase;
    if (exactToo) {
        figures.verdict = std::max(figures.verdict, MemoryBudget::judge(MemoryBudget::withMargin(exact), room));
        worst = std::max(worst, MemoryBudget::withMargin(exact).worstCase);
    }
    figures.readingPeak = static_cast<std::uint64_t>(std::max(RunSummary::peakResidentBytes(), 0LL));
    figures.request = figures.readingPeak > UINT64_MAX - worst ? UINT64_MAX : figures.readingPeak + worst;
    return figures;
}

std::uint64_t MemoryEstimate::check(const NODEMAP& regions, bool fast, bool named, bool compareTies,
                                    std::ostream& warnings) {
    // The fast engine's need follows the distinct profiles, known once the
    // inputs are read. The named form counts what the run holds per region
    // too; the compatible form's figures stay the engine's alone.
    const MemoryBudget::Need need = engineNeed(regions, fast, named);
    std::function<std::string()> alternative;
    if (named && !fast)
        alternative = [&] {
            return "--fast needs about " + MemoryBudget::formatBytes(engineNeed(regions, true, true).surely);
        };
    MemoryBudget::check(regions.size(), need, MemoryBudget::available(), warnings, "", alternative);
    // An exact run's comparison needs far less than the exact engine, and is
    // checked once the exact engine is done (TieCheck).
    if (compareTies && fast)
        MemoryBudget::check(regions.size(), engineNeed(regions, false, true), MemoryBudget::available(), warnings,
                            " with the exact engine too (--compare-engines)");
    return need.surely;
}
