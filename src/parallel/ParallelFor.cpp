/*
 * Spreads numbered calls over a WorkerPool and makes a failure come out as it would from a plain
 * loop. run() and inOrderLanes() both hand their pieces to runOn(), which keeps an exception per
 * piece and throws the lowest-numbered one after the pool's run. inOrderLanes() serves both
 * inOrder() forms and overlaps one window's use with the making of the next, joining the users
 * between windows. Beside stays outside the pool, with one task that has its own thread and
 * failure slot.
 */
#include "parallel/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "parallel/WorkerPool.h"

namespace {
// run() on the threads of pool.
void runOn(WorkerPool& pool, std::size_t count, const std::function<void(std::size_t)>& work) {
    // One slot per piece, so threads that fail at the same time write to different elements and
    // need no lock.
    std::vector<std::exception_ptr> failures(count);
    // A piece after a failed one is not started; pieces before it still run,
    // so that the first failure by number is the one thrown.
    std::atomic<std::size_t> firstFailed{count};
    pool.run(count, 1, [&](unsigned, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (i > firstFailed.load()) return;
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
                // Lowers firstFailed to i unless it is already lower. With count 8, failures of 5
                // and then 3 take it from 8 to 5 to 3; if 3 came first, 5 would leave it alone. A
                // failed exchange reloads seen, so the test is repeated against the newer value.
                for (std::size_t seen = firstFailed.load(); i < seen && !firstFailed.compare_exchange_weak(seen, i);) {
                }
            }
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

// The threads of one call, started once for all its pieces.
unsigned threadsFor(std::size_t count, unsigned threads) {
    // Eight threads for three pieces give 3; no pieces, or zero threads, still give 1.
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, count)));
}
}  // namespace

ParallelFor::Beside::Beside(const std::string& what, unsigned threads, std::function<void()> work)
    : task(std::make_unique<Task>(Task{std::move(work), nullptr, false})) {
    if (threads > 1) thread = startThread(what, [t = task.get()] { t->run(); });
}

void ParallelFor::Beside::Task::run() {
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    // Set after a failure too, so a second wait() does not repeat the work.
    done = true;
}

void ParallelFor::Beside::wait() {
    if (thread.joinable())
        thread.join();
    else if (!task->done)
        task->run();
    if (task->failure) std::rethrow_exception(std::exchange(task->failure, nullptr));
}

void ParallelFor::run(const std::string& what, std::size_t count, unsigned threads,
                      const std::function<void(std::size_t)>& work) {
    if (threads <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    WorkerPool pool(threadsFor(count, threads), what);
    runOn(pool, count, work);
}

void ParallelFor::inOrder(const std::string& what, std::size_t count, unsigned threads,
                          const std::function<std::size_t(std::size_t)>& size, std::size_t perWindow,
                          const std::function<void(std::size_t)>& make, const std::function<void(std::size_t)>& use) {
    inOrderLanes(what, count, threads, size, perWindow, make, {&use});
}

void ParallelFor::inOrder(const std::string& what, std::size_t count, unsigned threads,
                          const std::function<std::size_t(std::size_t)>& size, std::size_t perWindow,
                          const std::function<void(std::size_t)>& make, const std::function<void(std::size_t)>& use,
                          const std::function<void(std::size_t)>& useBeside) {
    inOrderLanes(what, count, threads, size, perWindow, make, {&use, &useBeside});
}

void ParallelFor::inOrderLanes(const std::string& what, std::size_t count, unsigned threads,
                               const std::function<std::size_t(std::size_t)>& size, std::size_t perWindow,
                               const std::function<void(std::size_t)>& make,
                               const std::vector<const std::function<void(std::size_t)>*>& lanes) {
    WorkerPool pool(threadsFor(count, threads), what);
    // With sizes 4, 4, 4 and perWindow 10 the window is the first two pieces, as 12 would exceed
    // it. The first piece is taken untested, so one larger than perWindow gets a window to itself
    // and the callers' loops still advance.
    const auto windowEnd = [&](std::size_t first) {
        std::size_t last = first + 1, held = size(first);
        while (last < count && held + size(last) <= perWindow) held += size(last++);
        return last;
    };
    if (pool.threads() == 1) {
        for (std::size_t first = 0; first < count;) {
            const std::size_t last = windowEnd(first);
            runOn(pool, last - first, [&](std::size_t i) { make(first + i); });
            for (; first < last; ++first)
                for (const auto* lane : lanes) (*lane)(first);
        }
        return;
    }
    // While a thread per lane uses a window, the pool makes the next: what
    // is thrown is what the same calls one after the other would throw, a
    // window's use before the next window's making, and a piece's lanes in
    // turn before the next piece's.
    struct Failure {
        std::size_t piece = 0;
        std::exception_ptr error;
    };
    // Declared before users, so that on unwinding the threads are joined before the slots they
    // write to go.
    std::vector<Failure> failures(lanes.size());
    std::vector<std::jthread> users;
    const auto awaitUse = [&] {
        for (std::jthread& user : users) user.join();
        users.clear();
        const Failure* first = nullptr;
        // The strict comparison gives a tie to the earlier lane: if both fail at piece 4, lane 0's
        // exception is thrown, but lane 1 failing at 3 would come first.
        for (const Failure& failure : failures)
            if (failure.error && (first == nullptr || failure.piece < first->piece)) first = &failure;
        if (first != nullptr) std::rethrow_exception(first->error);
    };
    for (std::size_t first = 0; first < count;) {
        const std::size_t last = windowEnd(first);
        try {
            runOn(pool, last - first, [&](std::size_t i) { make(first + i); });
        } catch (...) {
            // If the use of the previous window failed as well, this throws that failure instead,
            // as it belongs to earlier pieces.
            awaitUse();
            throw;
        }
        awaitUse();
        for (std::size_t l = 0; l < lanes.size(); ++l) {
            // from and to are copies because first moves on while the lane's thread may still be
            // running.
            const auto useWindow = [lane = lanes[l], &failure = failures[l], from = first, to = last] {
                for (std::size_t i = from; i < to; ++i) try {
                        (*lane)(i);
                    } catch (...) {
                        failure = Failure{i, std::current_exception()};
                        return;
                    }
            };
            // A lane whose thread cannot start uses its window here, before
            // the next window is made.
            std::jthread user = startThread(what, useWindow);
            if (user.joinable())
                users.push_back(std::move(user));
            else
                useWindow();
        }
        first = last;
    }
    awaitUse();
}
