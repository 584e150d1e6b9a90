#include <sstream>

#include <gtest/gtest.h>

#include "base/Progress.h"

TEST(Progress, RedrawsInPlaceOnlyWhenThePercentageChanges) {
    std::ostringstream terminal;
    Progress bar(terminal, "Clustering 400 regions");
    const ProgressFn report = bar.callback();
    report(1, 400);    // 0%
    report(2, 400);    // still 0%: nothing drawn
    report(200, 400);  // 50%
    report(500, 400);  // past the end counts as done
    bar.finish();
    EXPECT_EQ(terminal.str(),
              "\rClustering 400 regions: 0%"
              "\rClustering 400 regions: 50%"
              "\rClustering 400 regions: 100%"
              "\r" +
                  std::string(28, ' ') + "\r");
}

TEST(Progress, AnUnusedLineLeavesNoTrace) {
    std::ostringstream terminal;
    Progress bar(terminal, "Ordering");
    bar.finish();
    EXPECT_EQ(terminal.str(), "");
}
