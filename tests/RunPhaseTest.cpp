#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app/StageClock.h"
#include "base/FatalError.h"
#include "base/RunPhase.h"

// Every failure is one line with status 1: FatalError as it has always been
// printed, running out of memory with the phase it happened in, anything else
// on standard error.
TEST(RunPhase, PrintsEveryFailureAsOneLineWithStatusOne) {
    struct Case {
        const char* what;
        const char* phase;
        std::function<void()> fail;
        std::string out, err;
    };
    const Case cases[] = {
        {"an input error", "reading", [] { throw FatalError("Bad OG name x at line 2 of og.txt"); },
         "Bad OG name x at line 2 of og.txt\n", ""},
        {"an output error", "writing", [] { throw FatalError::onStderr("Error writing output file out/a.txt"); }, "",
         "Error writing output file out/a.txt\n"},
        {"memory, in a phase", "clustering 9956 regions", [] { throw std::bad_alloc(); }, "",
         "Out of memory while clustering 9956 regions\n"},
        {"memory, between phases", "", [] { throw std::bad_alloc(); }, "", "Out of memory\n"},
        {"another std::exception", "ordering a cluster of 5 regions",
         [] { throw std::length_error("vector::reserve"); }, "", "vector::reserve\n"},
        {"no std::exception", "reading", [] { throw 42; }, "", std::string(RunPhase::unknownError) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPhase::set(c.phase);
        std::ostringstream out, err;
        int status = -1;
        try {
            c.fail();
        } catch (...) {
            status = RunPhase::printFailure(out, err);
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
    RunPhase::set({});
}

// The phase follows the run's clock, is cleared when a phase ends, and stays
// when the clock is destroyed in the middle of one, as when a failure unwinds
// the run before main() prints it.
TEST(RunPhase, FollowsTheStageClockAndOutlivesIt) {
    {
        StageClock clock;
        clock.enter(StageClock::READING, "reading");
        EXPECT_STREQ(RunPhase::current(), "reading");
        clock.enter(StageClock::CLUSTERING, "clustering 12 regions");
        EXPECT_STREQ(RunPhase::current(), "clustering 12 regions");
        clock.stop();
        EXPECT_STREQ(RunPhase::current(), "");
        clock.enter(StageClock::ORDERING, "ordering a cluster of 12 regions");
    }
    EXPECT_STREQ(RunPhase::current(), "ordering a cluster of 12 regions");
    RunPhase::set(std::string(RunPhase::maxLength + 20, 'x'));
    EXPECT_EQ(std::string(RunPhase::current()), std::string(RunPhase::maxLength, 'x'));
    RunPhase::set({});
}
