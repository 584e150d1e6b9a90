#ifndef RUNPHASE_H
#define RUNPHASE_H

#include <cstddef>
#include <iosfwd>
#include <string_view>

// What the process is doing now ("reading", "clustering 9956 regions",
// "drawing the picture", ...), so that a failure can say where it happened,
// and the one place where main() turns a failure into its line and status.
//
// The phase text lives in one fixed buffer of the process, not in the object
// that runs the work: it outlives that object (main() reads it after the run
// has been unwound), and setting and reading it never allocate, which matters
// when memory has just run out. StageClock sets it for every phase of a run;
// the renderer sets it directly. Set from the thread that drives the work.
class RunPhase {
public:
    // Stores what, cut at maxLength bytes; empty between phases.
    static void set(std::string_view what) noexcept;
    static const char* current() noexcept;

    static constexpr std::size_t maxLength = 150;

    // Prints the exception being handled as one line and returns the exit
    // status; call it only inside a catch block. FatalError: its line, on the
    // stream it names. std::bad_alloc: "Out of memory while PHASE" on err,
    // written from fixed text alone (without a phase: "Out of memory"). Any
    // other std::exception: its what() on err. Anything else: a fixed line on
    // err. The status is 1 for every failure.
    static int printFailure(std::ostream& out, std::ostream& err);

    // The line printed for an exception of a type no one knows.
    static constexpr const char* unknownError = "Stopped by an error of unknown type";
};

#endif
