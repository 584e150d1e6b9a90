#ifndef COMMITPAUSE_H
#define COMMITPAUSE_H

#include <cstddef>
#include <string>

// The test hooks of the output directory, read from the environment: with
// SHIFTSETS_TEST_PAUSE_AFTER_FILE=N the process stops itself (SIGSTOP) once N
// files are complete, N = 0 meaning once the files are reserved; with
// SHIFTSETS_TEST_PAUSE_IN_COMMIT=K (first, middle, last, or a number from 1)
// it stops after the K-th link, rename or removal of the commit. A test can
// then look at the directory, change it, kill the run there, or let it go on
// with SIGCONT. Without either variable it does nothing.
class CommitPause {
public:
    CommitPause();

    // The files are reserved; now complete files are complete.
    void reserved() const;
    void fileComplete(std::size_t complete) const;
    // A commit of total steps begins; one of them is done.
    void startSteps(std::size_t total);
    void stepDone();

private:
    long afterFile = -1;   // N; -1: not set
    std::string inCommit;  // K; empty: not set
    std::size_t target = 0, done = 0;
};

#endif
