#include "app/MemoryEstimate.h"

#include <nlohmann/json.hpp>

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
