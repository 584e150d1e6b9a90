#include <sstream>

#include <gtest/gtest.h>

#include "app/Progress.h"

TEST(Progress, RedrawsInPlaceOnlyWhenThePercentageChanges) {
    std::ostringstream terminal;
    Progress bar(terminal, "Clustering 400 regions");
    const ProgressFn report = bar.callback();
    report(1, 400);    // 0%
    report(2, 400);    // still 0%: nothing drawn
    report(200, 400);  // 50%
    report(500, 400);  // past the end counts as done
    bar.finish();
    // The 28 spaces cover the longest text drawn: 22 for the label, 2 for the colon and space, 4
    // for "100%".
    EXPECT_EQ(terminal.str(),
              "\rClustering 400 regions: 0%"
              "\rClustering 400 regions: 50%"
              "\rClustering 400 regions: 100%"
              "\r" +
                  std::string(28, ' ') + "\r");
}

// The time left at the pace since the first report, once two seconds have
// passed: a minute's pace in seconds rounded up to 5, then minutes; a
// shorter line is padded over the longer one, and finish clears the longest.
TEST(Progress, TellsTheTimeLeftAtThePaceSoFar) {
    std::ostringstream terminal;
    Progress bar(terminal, "Clustering");
    double now = 100.0;
    bar.showTimeLeft([&now] { return now; });
    const ProgressFn report = bar.callback();
    report(0, 100);  // the start: 0%
    now = 101.0;
    report(10, 100);  // one second: too soon to tell
    now = 104.0;
    report(20, 100);  // 20 in 4 s: 80 more in 16 s
    now = 130.0;
    report(25, 100);  // 25 in 30 s: 75 more in 90 s
    now = 131.0;
    report(100, 100);
    bar.finish();
    EXPECT_EQ(terminal.str(),
              "\rClustering: 0%"
              "\rClustering: 10%"
              "\rClustering: 20%, about 20 s left"
              "\rClustering: 25%, about 2 min left"
              "\rClustering: 100%                 "
              "\r" +
                  std::string(33, ' ') + "\r");
}

TEST(Progress, AnUnusedLineLeavesNoTrace) {
    std::ostringstream terminal;
    Progress bar(terminal, "Ordering");
    bar.finish();
    EXPECT_EQ(terminal.str(), "");
}
