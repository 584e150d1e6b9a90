#include "parallel/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "parallel/HandledSignals.h"
#include "parallel/PieceFailures.h"
#include "parallel/Team.h"

// The threads a pool has started: each serves the tasks lent to it, one at a
// time, and waits in between, parked, until it is lent again or the pool
// ends.
class ThreadPool::Park : public std::enable_shared_from_this<Park> {
public:
    Park() = default;
    Park(const Park&) = delete;
    Park& operator=(const Park&) = delete;
    ~Park() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        for (const std::unique_ptr<Slot>& slot : slots) slot->wake.notify_one();
        slots.clear();  // joins them
    }

    LentThread lend(const std::string& what, std::function<void()> body);

private:
    struct Slot {
        std::condition_variable wake;
        std::function<void()> task;
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;  // last: joined before the rest goes
    };
    void serve(Slot& slot);

    std::mutex mutex;
    bool stopping = false;
    std::vector<Slot*> idle;
    std::vector<std::unique_ptr<Slot>> slots;  // last: their threads joined first
};

LentThread ThreadPool::Park::lend(const std::string& what, std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    const std::lock_guard<std::mutex> lock(mutex);
    if (idle.empty()) {
        slots.push_back(std::make_unique<Slot>());
        Slot& slot = *slots.back();
        // The one place a thread of the tool starts: with the handled
        // signals held back in it for good.
        try {
            const HandledSignals::Held inherited;
            slot.thread = std::jthread([this, &slot] { serve(slot); });
        } catch (const std::system_error& e) {
            slots.pop_back();
            ThreadShortfall::report(what, e.code().message());
            return LentThread();
        }
        idle.push_back(&slot);
    }
    Slot& slot = *idle.back();
    idle.pop_back();
    slot.task = std::move(body);
    slot.done = done;
    slot.wake.notify_one();
    return LentThread(std::move(done), shared_from_this());
}

void ThreadPool::Park::serve(Slot& slot) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        slot.wake.wait(lock, [&] { return slot.task || stopping; });
        if (!slot.task) return;
        std::function<void()> task = std::exchange(slot.task, nullptr);
        const std::shared_ptr<std::atomic<bool>> done = std::exchange(slot.done, nullptr);
        lock.unlock();
        task();
        task = nullptr;  // what it holds goes before the task is told done
        lock.lock();
        idle.push_back(&slot);
        done->store(true, std::memory_order_release);
        done->notify_all();
    }
}

namespace {
// run() on the threads of team.
void runOn(Team& team, std::size_t count, const std::function<void(std::size_t)>& work) {
    // A piece after a failed one is not started; pieces before it still run,
    // so that the first failure by number is the one thrown.
    PieceFailures failures;
    team.run(count, 1, [&](unsigned, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && !failures.skip(i); ++i) failures.run(i, [&] { work(i); });
    });
    failures.rethrow();
}
}  // namespace

// A pool of one thread holds none: it lends one rarely (a page warmer), and
// makes nothing on the heap where a stage only keeps it.
ThreadPool::ThreadPool(unsigned threads)
    : park(threads > 1 ? std::make_shared<Park>() : nullptr), count(std::max(threads, 1u)) {}

ThreadPool ThreadPool::upTo(std::size_t most) const {
    ThreadPool fewer = *this;
    fewer.count = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(count, most)));
    return fewer;
}

LentThread ThreadPool::lend(const std::string& what, std::function<void()> body) const {
    // Without a park of its own the thread is this task's alone: the lent
    // thread keeps its park, which ends with it.
    return (park ? park : std::make_shared<Park>())->lend(what, std::move(body));
}

ThreadPool::Beside::Beside(const ThreadPool& parallel, const std::string& what, std::function<void()> work)
    : task(std::make_unique<Task>(Task{std::move(work), nullptr, false})) {
    if (parallel.threads() > 1) thread = parallel.lend(what, [t = task.get()] { t->run(); });
}

void ThreadPool::Beside::Task::run() {
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
}

void ThreadPool::Beside::wait() {
    if (thread.joinable())
        thread.join();
    else if (!task->done)
        task->run();
    if (task->failure) std::rethrow_exception(std::exchange(task->failure, nullptr));
}

void ThreadPool::run(const std::string& what, std::size_t pieces, const std::function<void(std::size_t)>& work) const {
    if (count <= 1 || pieces <= 1) {
        for (std::size_t i = 0; i < pieces; ++i) work(i);
        return;
    }
    Team team(upTo(pieces), what);
    runOn(team, pieces, work);
}

void ThreadPool::inOrder(const std::string& what, std::size_t pieces,
                         const std::function<std::size_t(std::size_t)>& size, std::size_t perWindow,
                         const std::function<void(std::size_t)>& make,
                         const std::function<void(std::size_t)>& use) const {
    inOrderLanes(what, pieces, size, perWindow, make, {&use});
}

void ThreadPool::inOrder(const std::string& what, std::size_t pieces,
                         const std::function<std::size_t(std::size_t)>& size, std::size_t perWindow,
                         const std::function<void(std::size_t)>& make, const std::function<void(std::size_t)>& use,
                         const std::function<void(std::size_t)>& useBeside) const {
    inOrderLanes(what, pieces, size, perWindow, make, {&use, &useBeside});
}

void ThreadPool::inOrderLanes(const std::string& what, std::size_t pieces,
                              const std::function<std::size_t(std::size_t)>& size, std::size_t perWindow,
                              const std::function<void(std::size_t)>& make,
                              const std::vector<const std::function<void(std::size_t)>*>& lanes) const {
    Team team(upTo(pieces), what);
    const auto windowEnd = [&](std::size_t first) {
        std::size_t last = first + 1, held = size(first);
        while (last < pieces && held + size(last) <= perWindow) held += size(last++);
        return last;
    };
    if (team.threads() == 1) {
        for (std::size_t first = 0; first < pieces;) {
            const std::size_t last = windowEnd(first);
            runOn(team, last - first, [&](std::size_t i) { make(first + i); });
            for (; first < last; ++first)
                for (const auto* lane : lanes) (*lane)(first);
        }
        return;
    }
    // While a thread per lane uses a window, the team makes the next: what
    // is thrown is what the same calls one after the other would throw, a
    // window's use before the next window's making, and a piece's lanes in
    // turn before the next piece's (piece i of lane l is number
    // i * lanes + l).
    PieceFailures failures;
    std::vector<LentThread> users;
    const auto awaitUse = [&] {
        for (LentThread& user : users) user.join();
        users.clear();
        failures.rethrow();
    };
    for (std::size_t first = 0; first < pieces;) {
        const std::size_t last = windowEnd(first);
        try {
            runOn(team, last - first, [&](std::size_t i) { make(first + i); });
        } catch (...) {
            awaitUse();
            throw;
        }
        awaitUse();
        for (std::size_t l = 0; l < lanes.size(); ++l) {
            const auto useWindow = [lane = lanes[l], l, ways = lanes.size(), &failures, from = first, to = last] {
                for (std::size_t i = from; i < to; ++i) try {
                        (*lane)(i);
                    } catch (...) {
                        failures.keepCurrent(i * ways + l);
                        return;
                    }
            };
            // A lane that can have no thread uses its window here, before
            // the next window is made.
            LentThread user = lend(what, useWindow);
            if (user.joinable())
                users.push_back(std::move(user));
            else
                useWindow();
        }
        first = last;
    }
    awaitUse();
}
