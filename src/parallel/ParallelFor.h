#ifndef PARALLELFOR_H
#define PARALLELFOR_H

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Independent pieces of work on several threads: work(i) for every i below
// count, on up to threads threads (the calling one among them), each i once,
// in no fixed order; returns once all are done. The work must write only what
// belongs to its i. When pieces throw, the exception of the smallest such i
// is rethrown, as a loop in one thread would throw it (the pieces after it
// may have run or not); with one thread, or one piece, it is that loop. what
// names the work in the warning when a thread cannot be started (see
// ThreadShortfall): the pieces then go to the threads that did start, the
// calling one at least. inOrder starts its threads once for all its windows.
class ParallelFor {
public:
    // One task on one extra thread, beside what the calling thread does
    // meanwhile: started at once; wait() returns when it is done and rethrows
    // what it threw. With fewer than two threads, or when its thread cannot
    // start (see ThreadShortfall), the task runs in wait(), on the calling
    // thread. A task never waited for is joined (or dropped, when it has no
    // thread) at destruction.
    class Beside {
    public:
        Beside(const std::string& what, unsigned threads, std::function<void()> task);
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
        std::jthread thread;         // last: joined before the task goes
    };
    static Beside beside(const std::string& what, unsigned threads, std::function<void()> task) {
        return Beside(what, threads, std::move(task));
    }
    static void run(const std::string& what, std::size_t count, unsigned threads,
                    const std::function<void(std::size_t)>& work);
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
    static void inOrder(const std::string& what, std::size_t count, unsigned threads,
                        const std::function<std::size_t(std::size_t)>& size, std::size_t perWindow,
                        const std::function<void(std::size_t)>& make, const std::function<void(std::size_t)>& use);
    // The same with two lanes of use: useBeside(i) after use(i) with one
    // thread; with more, each lane on a thread of its own, the two side by
    // side, each in order. Thrown as the calls one after the other would
    // throw, use(i) before useBeside(i) before use(i + 1).
    static void inOrder(const std::string& what, std::size_t count, unsigned threads,
                        const std::function<std::size_t(std::size_t)>& size, std::size_t perWindow,
                        const std::function<void(std::size_t)>& make, const std::function<void(std::size_t)>& use,
                        const std::function<void(std::size_t)>& useBeside);

private:
    static void inOrderLanes(const std::string& what, std::size_t count, unsigned threads,
                             const std::function<std::size_t(std::size_t)>& size, std::size_t perWindow,
                             const std::function<void(std::size_t)>& make,
                             const std::vector<const std::function<void(std::size_t)>*>& lanes);
};

#endif
