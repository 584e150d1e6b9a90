#ifndef PROGRESS_H
#define PROGRESS_H

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

#include "model/ProgressCallback.h"

// A progress line for a long phase, redrawn in place ("\r") on a terminal:
// "Clustering 10000 regions: 45%". It is drawn only when the stream is an
// interactive terminal, so standard output, log files and captured standard
// error never receive anything extra. finish() clears the line.
class Progress {
public:
    // Phases on this many regions or more show a bar on a terminal.
    static constexpr std::size_t barFrom = 1000;
    // Whether standard error is a terminal.
    static bool stderrIsTerminal();

    Progress(std::ostream& terminal, std::string label);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // From now on the line also tells the time left at the pace since the
    // first report, once a few seconds have passed: "Clustering 10000
    // regions: 45%, about 2 min left". seconds is the clock (steady time).
    void showTimeLeft(std::function<double()> seconds = steadySeconds);
    static double steadySeconds();

    // Redraws the line when the whole percentage has changed.
    void update(std::size_t done, std::size_t total);
    // Erases the line, leaving the cursor at its start.
    void finish();
    // A callback for the engines that draws on this line.
    ProgressFn callback();

private:
    std::ostream& out;
    std::string label;
    int shown = -1;                 // the percentage on screen, -1 before the first draw
    std::function<double()> clock;  // set when the time left is shown
    double started = 0.0;
    std::size_t doneAtStart = 0;
    bool begun = false;
    std::size_t drawn = 0;  // the longest line drawn
};

#endif
