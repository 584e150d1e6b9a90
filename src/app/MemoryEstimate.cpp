#include "app/MemoryEstimate.h"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/RunSettings.h"
#include "cluster/ProfileGroups.h"
#include "cluster/fast/FastCluster.h"
#include "records/RunSummary.h"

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
    line["available_limit"] = availableLimit == MemoryBudget::Available::Limit::NONE
                                  ? nlohmann::ordered_json(nullptr)
                                  : nlohmann::ordered_json(MemoryBudget::Available::key(availableLimit));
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
    figures.availableLimit = room.deciding();
    figures.verdict = MemoryBudget::judge(MemoryBudget::withMargin(need), room);
    std::uint64_t worst = MemoryBudget::withMargin(need).worstCase;
    if (exactToo) {
        figures.verdict = std::max(figures.verdict, MemoryBudget::judge(MemoryBudget::withMargin(exact), room));
        worst = std::max(worst, MemoryBudget::withMargin(exact).worstCase);
    }
    // Where a check refuses, the limit that refuses it (the address space
    // for the reserved room) is the one named.
    if (figures.verdict == MemoryBudget::Verdict::DOES_NOT_FIT) {
        const bool exactRefuses = exactToo && MemoryBudget::judge(MemoryBudget::withMargin(need), room) !=
                                                  MemoryBudget::Verdict::DOES_NOT_FIT;
        figures.availableLimit =
            MemoryBudget::refusingLimit(MemoryBudget::withMargin(exactRefuses ? exact : need), room);
    }
    // The process's own peak: getrusage's would count the peak of the
    // process that started this one (a workflow's, a script's) as well.
    figures.readingPeak = AvailableMemory::peakResident();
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
            return "--fast needs about " + AvailableMemory::formatBytes(engineNeed(regions, true, true).surely);
        };
    const auto room = [named] {
        MemoryBudget::Available now = MemoryBudget::available();
        if (!named) now.cgroup.reset();
        return now;
    };
    MemoryBudget::check(regions.size(), need, room(), warnings, "", alternative, named);
    // An exact run's comparison needs far less than the exact engine, and is
    // checked once the exact engine is done (TieCheck).
    if (compareTies && fast)
        MemoryBudget::check(regions.size(), engineNeed(regions, false, true), room(), warnings,
                            " with the exact engine too (--compare-engines)", nullptr, named);
    return need.surely;
}
