#ifndef THREADPOOL_H
#define THREADPOOL_H

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parallel/LentThread.h"

class Team;

// The run's pool of threads, and the one way work goes to them. A run makes
// one with its thread count and hands it to every stage; a copy is a handle
// on the same threads, and upTo() one that uses fewer of them. The pool
// keeps the threads it has started, parked, and lends them again: a thread
// is started only when none is idle (so work that waits on work lent within
// it never waits for a thread), with the handled signals held back in it
// (HandledSignals); where the system cannot start one, the work goes on
// with the threads running, the calling one at least, and the run is warned
// once (ThreadShortfall). The parked threads end with the last handle.
//
// run: independent pieces of work, work(i) for every i below count, on up
// to threads() threads (the calling one among them), each i once, in no
// fixed order; returns once all are done. The work must write only what
// belongs to its i. When pieces throw, the exception of the smallest such i
// is rethrown, as a loop in one thread would throw it (the pieces after it
// may have run or not); with one thread, or one piece, it is that loop. what
// names the work in the warning when a thread cannot be started.
class ThreadPool {
public:
    // A pool for threads threads (1 at least), none started yet. One of a
    // single thread keeps none: what it lends is started for that task.
    explicit ThreadPool(unsigned threads = 1);

    unsigned threads() const { return count; }
    // A handle on the same pool that uses at most most threads (1 at least).
    ThreadPool upTo(std::size_t most) const;

    // One task on one extra thread, beside what the calling thread does
    // meanwhile: started at once; wait() returns when it is done and rethrows
    // what it threw. With fewer than two threads, or when no thread can be
    // had (see ThreadShortfall), the task runs in wait(), on the calling
    // thread. A task never waited for is waited for (or dropped, when it has
    // no thread) at destruction.
    class Beside {
    public:
        Beside(const ThreadPool& parallel, const std::string& what, std::function<void()> task);
        Beside(Beside&&) = default;
        Beside& operator=(Beside&&) = delete;  // the thread would outlive what it runs
        void wait();

    private:
        struct Task {
            std::function<void()> work;
            std::exception_ptr failure;
            bool done = false;
            void run();
        };
        std::unique_ptr<Task> task;  // on the heap: the thread keeps its address when the handle moves
        LentThread thread;           // last: joined before the task goes
    };
    Beside beside(const std::string& what, std::function<void()> task) const {
        return Beside(*this, what, std::move(task));
    }

    void run(const std::string& what, std::size_t count, const std::function<void(std::size_t)>& work) const;

    // Pieces made on several threads and used in order: make(i) as run()
    // calls it, a window of pieces at a time, then use(i) for each piece of
    // the window in turn on one thread. With more than one thread the next
    // window is made while one is used (use then runs on a thread of its
    // own, one window's after the other's); with one, the calling thread
    // uses each window before the next is made. A window is the longest run
    // of pieces whose sizes (size(i), such as rows) add up to at most
    // perWindow, and one piece at least: at most two windows are held at
    // once. What is thrown is what the calls one after the other would
    // throw: a failure of make ends the call before its window is used, a
    // failure of use before the next window's pieces are used.
    void inOrder(const std::string& what, std::size_t count, const std::function<std::size_t(std::size_t)>& size,
                 std::size_t perWindow, const std::function<void(std::size_t)>& make,
                 const std::function<void(std::size_t)>& use) const;
    // The same with two lanes of use: useBeside(i) after use(i) with one
    // thread; with more, each lane on a thread of its own, the two side by
    // side, each in order. Thrown as the calls one after the other would
    // throw, use(i) before useBeside(i) before use(i + 1).
    void inOrder(const std::string& what, std::size_t count, const std::function<std::size_t(std::size_t)>& size,
                 std::size_t perWindow, const std::function<void(std::size_t)>& make,
                 const std::function<void(std::size_t)>& use, const std::function<void(std::size_t)>& useBeside) const;

    // A thread of the pool for body, whatever threads() says: an idle one,
    // or one started for it. Empty when none can be had (the shortfall is
    // reported): the caller then runs body itself. Team borrows its
    // workers here, and the threads that work ahead of or beside the
    // calling one (the exact engine's leaf distances, its page warmer) are
    // lent here.
    LentThread lend(const std::string& what, std::function<void()> body) const;

    class Park;  // the threads started, idle or lent

private:
    void inOrderLanes(const std::string& what, std::size_t count, const std::function<std::size_t(std::size_t)>& size,
                      std::size_t perWindow, const std::function<void(std::size_t)>& make,
                      const std::vector<const std::function<void(std::size_t)>*>& lanes) const;

    std::shared_ptr<Park> park;
    unsigned count;
};

#endif
