/*
 * Settles a run's thread count from an explicit request, an environment value or the machine's
 * CPUs, the first one present winning.
 */
#include "base/ThreadCount.h"

#include <algorithm>
#include <thread>

#if __has_include(<sched.h>)
#include <sched.h>
#endif

#include "base/FatalError.h"
#include "base/Messages.h"
#include "base/TextInput.h"

namespace ThreadCount {

std::optional<unsigned> parse(const std::string& text) {
    const std::optional<unsigned> value = TextInput::wholeNumber<unsigned>(text);
    if (!value || *value < 1 || *value > kMost) return std::nullopt;
    return value;
}

unsigned available() {
#if defined(CPU_COUNT) && defined(__linux__)
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        const int count = CPU_COUNT(&mask);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    // Also reached when the affinity call fails; hardware_concurrency may return 0 for "unknown",
    // which max raises to 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned resolve(unsigned requested, const char* env) {
    if (requested != 0) return requested;
    // A variable that is set but empty is not null, so it throws rather than giving the default.
    if (env != nullptr) {
        const std::optional<unsigned> value = parse(env);
        if (!value)
            throw FatalError::onStderr("Bad SHIFTSETS_THREADS \"" + Messages::excerpt(env) +
                                       "\": expected a whole number from 1 to 1024, such as 4");
        return *value;
    }
    // Only this default is capped: 64 CPUs give 8, 4 give 4.
    return std::min(available(), kDefaultCap);
}

}  // namespace ThreadCount
