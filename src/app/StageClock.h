#ifndef STAGECLOCK_H
#define STAGECLOCK_H

#include <array>
#include <chrono>
#include <string>

// The phase a run is in, and the seconds spent in each kind of phase. One
// phase runs at a time: entering one ends the one before, whose seconds go to
// its kind. The phase's text is also stored in RunPhase (and cleared there when
// the phase ends), where main() finds it after the run has been unwound.
class StageClock {
public:
    enum Kind { READING, CLUSTERING, ORDERING, WRITING, KINDS };

    // Starts a phase; what says what it works on ("clustering 1000 regions").
    void enter(Kind kind, std::string what);
    // Ends the phase running now, if any.
    void stop();

    // The phase running now; empty between phases.
    const std::string& phase() const { return what_; }
    double seconds(Kind kind) const { return spent[kind]; }

private:
    std::array<double, KINDS> spent{};
    Kind running = KINDS;  // KINDS: none
    std::chrono::steady_clock::time_point since;
    std::string what_;
};

#endif
