#ifndef TEAM_H
#define TEAM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <iosfwd>

#include "parallel/LentThread.h"

class ThreadPool;

// A thread the system refuses (its limit of processes, no memory for a
// stack) costs speed, not the run: the work goes on with the threads already
// running, the calling one at least, and gives the same results. The refusal
// is reported once a run, as one warning line:
//   "Warning: cannot start a thread for <what> (<reason>); going on with the threads running"
// A run sends the line to its stream of errors for as long as a Sink lives
// (the latest Sink, where they nest); otherwise it goes to standard error.
class ThreadShortfall {
public:
    class Sink {
    public:
        explicit Sink(std::ostream& warnings);
        ~Sink();
        Sink(const Sink&) = delete;
        Sink& operator=(const Sink&) = delete;

    private:
        std::ostream* before;  // the sink this one stands in for, given back at the end
        bool warnedBefore;
    };
    // The warning of a thread for what that could not start, the first of
    // the run's alone; from any thread.
    static void report(const std::string& what, const std::string& reason);
};

// Threads that share out the items of one job at a time, quick to switch
// from one job to the next: the calling thread and threads - 1 workers
// borrowed from the run's pool (ThreadPool::lend) and kept until this team
// is gone, then given back (as many of them as the pool can lend: threads()
// says how many it has). Each
// job hands out its items in chunks, first come first served; which thread
// does a chunk changes from run to run, so a job's results must not depend
// on it (each item written by its own chunk alone).
class Team {
public:
    // A team of parallel.threads() threads; what names the work in the
    // warning when a worker cannot be started.
    Team(const ThreadPool& parallel, const std::string& what);
    ~Team();
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;

    unsigned threads() const { return static_cast<unsigned>(workers.size()) + 1; }

    // Calls work(thread, begin, end) for chunks [begin, end) of at most chunk
    // items covering [0, count), thread (below threads()) telling which thread
    // runs it; returns once every chunk is done. When work throws, no new
    // chunk is handed out and the first exception is rethrown here.
    using Work = std::function<void(unsigned thread, std::size_t begin, std::size_t end)>;
    void run(std::size_t count, std::size_t chunk, const Work& work);
    // Calls share(w) once for every w below threads(), each w handed to
    // whichever thread is free; for work split by the pool's size.
    template <class Job>
    void forEachShare(Job&& share) {
        run(threads(), 1, [&share](unsigned, std::size_t first, std::size_t end) {
            for (std::size_t w = first; w < end; ++w) share(static_cast<unsigned>(w));
        });
    }
    // Calls item(i) for i in [0, n), block items at a time to whichever
    // thread is free; on this thread alone where n is below four blocks.
    template <class Item>
    void forEach(std::size_t n, std::size_t block, Item&& item) {
        if (threads() == 1 || n < 4 * block) {
            for (std::size_t i = 0; i < n; ++i) item(i);
            return;
        }
        run(n, block, [&item](unsigned, std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i) item(i);
        });
    }

private:
    void serve(unsigned thread);
    void drain(unsigned thread);
    // Waits until value differs from seen: first a short while yielding (the
    // next job of a fill often comes within microseconds), then asleep.
    template <class T>
    static T awaitChange(const std::atomic<T>& value, T seen);

    // A job's number times kJobStep plus the workers it wakes (the first
    // ones): both read at once, so a worker never mixes two jobs' counts.
    static constexpr std::uint64_t kJobStep = 1u << 16;
    std::atomic<std::uint64_t> job{0};
    std::atomic<unsigned> busy{0};  // workers of the current job not yet done
    std::atomic<bool> stopping{false};
    const Work* work = nullptr;
    std::size_t count = 0, chunk = 1;
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    std::vector<LentThread> workers;  // last: lent once the rest is set up, given back first
};

#endif
