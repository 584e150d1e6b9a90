/*
 * Adds each phase's steady-clock time to its kind when the phase ends, and keeps RunPhase's text
 * in step.
 */
#include "app/StageClock.h"

#include "base/RunPhase.h"

void StageClock::enter(Kind kind, std::string what) {
    stop();
    running = kind;
    what_ = std::move(what);
    RunPhase::set(what_);
    since = std::chrono::steady_clock::now();
}

void StageClock::stop() {
    // Makes a second stop(), or the first enter(), harmless.
    if (running == KINDS) return;
    spent[running] += std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    running = KINDS;
    what_.clear();
    RunPhase::set({});
}
