/*
 * Reads two environment variables once, at construction, and stops the process when the counts its
 * callers report reach the wanted point. startSteps must come before the stepDone calls of a
 * commit, as it resets the count.
 */
#include "output/CommitPause.h"

#include <csignal>
#include <cstdlib>

namespace {

// An unset, empty, negative or partly numeric value gives -1, which no pause matches.
long pauseAfterFile() {
    const char* value = std::getenv("SHIFTSETS_TEST_PAUSE_AFTER_FILE");
    if (value == nullptr || *value == '\0') return -1;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    return *end == '\0' && n >= 0 ? n : -1;
}

std::string pauseInCommit() {
    const char* value = std::getenv("SHIFTSETS_TEST_PAUSE_IN_COMMIT");
    return value == nullptr ? "" : value;
}

void stopHere() { ::raise(SIGSTOP); }

}  // namespace

CommitPause::CommitPause() : afterFile(pauseAfterFile()), inCommit(pauseInCommit()) {}

void CommitPause::reserved() const {
    if (afterFile == 0) stopHere();
}

void CommitPause::fileComplete(std::size_t complete) const {
    if (afterFile > 0 && complete == static_cast<std::size_t>(afterFile)) stopHere();
}

// For a total of 5, "middle" stops after step 3, as (5 + 1) / 2 = 3.
void CommitPause::startSteps(std::size_t total) {
    done = 0;
    target = 0;
    if (inCommit == "first")
        target = 1;
    else if (inCommit == "middle")
        target = (total + 1) / 2;
    else if (inCommit == "last")
        target = total;
    else if (!inCommit.empty())
        target = static_cast<std::size_t>(std::strtoul(inCommit.c_str(), nullptr, 10));
}

void CommitPause::stepDone() {
    // The count is raised first, so a target of 0 is not met.
    if (++done == target) stopHere();
}
