#ifndef HANDLEDSIGNALS_H
#define HANDLEDSIGNALS_H

#include <csignal>
#include <iterator>

// The signals after which a run removes its temporary files before it ends
// (OutputDirectory installs the handler), and the one way a thread holds
// them back.
//
// Every worker thread is started with them held back (by the run's pool,
// ThreadPool, the one place the tool starts a thread), so that only the
// main thread ever takes them: the handler then runs where no output is
// being put in place, and a worker goes on writing until the process ends,
// which the handler allows for (it removes the temporary directory whatever
// files it holds).
namespace HandledSignals {

inline constexpr int all[] = {SIGINT, SIGTERM, SIGHUP};
inline constexpr std::size_t count = std::size(all);

// Holds the handled signals back in the calling thread while it lives; a
// signal that comes meanwhile is delivered when it goes. A thread started
// meanwhile starts with them held back, for good.
class Held {
public:
    Held();
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    sigset_t before;
};

}  // namespace HandledSignals

#endif
