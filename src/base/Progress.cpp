/*
 * Redraws one status line in place, writing only when the whole percentage changes, until finish()
 * blanks it.
 */
#include "base/Progress.h"

#include <unistd.h>

#include <ostream>

bool Progress::stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

Progress::Progress(std::ostream& terminal, std::string text) : out(terminal), label(std::move(text)) {}

void Progress::update(std::size_t done, std::size_t total) {
    const int percent = total == 0 ? 100 : static_cast<int>(done >= total ? 100 : done * 100 / total);
    if (percent == shown) return;
    shown = percent;
    out << '\r' << label << ": " << percent << '%' << std::flush;
}

void Progress::finish() {
    if (shown < 0) return;
    // The 6 extra spaces cover ": 100%", the longest ending update() writes after the label.
    out << '\r' << std::string(label.size() + 6, ' ') << '\r' << std::flush;
    shown = -1;
}

ProgressFn Progress::callback() {
    // The returned function holds this, so the object must outlive it.
    return [this](std::size_t done, std::size_t total) { update(done, total); };
}
