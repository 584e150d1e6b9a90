/*
 * Turns counts of work done into one terminal line, rewritten only when the whole percentage
 * changes. Reports reach update() directly or through callback(); it remembers the last percentage
 * and the widest line, so that shorter draws and finish() can blank out what is left.
 */
#include "app/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>

bool Progress::stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

Progress::Progress(std::ostream& terminal, std::string text) : out(terminal), label(std::move(text)) {}

double Progress::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Progress::showTimeLeft(std::function<double()> seconds) { clock = std::move(seconds); }

namespace {
// ", about 40 s left", ", about 3 min left": rounded up, to 5 s below a minute.
std::string timeLeft(double seconds) {
    if (seconds < 60.0) return ", about " + std::to_string(5 * static_cast<long>(std::ceil(seconds / 5.0))) + " s left";
    return ", about " + std::to_string(static_cast<long>(std::ceil(seconds / 60.0))) + " min left";
}
}  // namespace

void Progress::update(std::size_t done, std::size_t total) {
    if (clock && !begun) {
        begun = true;
        started = clock();
        doneAtStart = done;
    }
    // Rounds down, so 999 of 1000 shows 99; a total of zero counts as finished.
    const int percent = total == 0 ? 100 : static_cast<int>(done >= total ? 100 : done * 100 / total);
    if (percent == shown) return;
    shown = percent;
    std::string line = label + ": " + std::to_string(percent) + '%';
    if (clock && done > doneAtStart && done < total) {
        const double elapsed = clock() - started;
        // Going from 100 to 300 of 1000 in 10 s gives 10 * 700 / 200 = 35 s left.
        if (elapsed >= 2.0)
            line += timeLeft(elapsed * static_cast<double>(total - done) / static_cast<double>(done - doneAtStart));
    }
    const std::size_t width = line.size();
    if (width < drawn) line.append(drawn - width, ' ');
    drawn = std::max(drawn, width);
    out << '\r' << line << std::flush;
}

void Progress::finish() {
    if (shown < 0) return;
    // The 6 is the length of ": 100%", the longest ending without a time.
    out << '\r' << std::string(std::max(label.size() + 6, drawn), ' ') << '\r' << std::flush;
    shown = -1;
}

ProgressFn Progress::callback() {
    // Captures this, so the callback must not outlive the Progress.
    return [this](std::size_t done, std::size_t total) { update(done, total); };
}
