#ifndef LENTTHREAD_H
#define LENTTHREAD_H

#include <atomic>
#include <memory>
#include <utility>

// A thread of the run's pool lent for one task (ThreadPool::lend): join()
// returns once the task is done, and the thread goes back to the pool, parked
// until it is lent again. An empty one (no thread could start) is not
// joinable(): the caller then does the work itself. One still joinable is
// joined when it goes. It keeps the pool alive until then, so that a pool
// whose other handles are gone does not wait for it.
class LentThread {
public:
    LentThread() = default;
    LentThread(std::shared_ptr<std::atomic<bool>> whenDone, std::shared_ptr<void> lender)
        : done(std::move(whenDone)), pool(std::move(lender)) {}
    LentThread(LentThread&&) noexcept = default;
    LentThread& operator=(LentThread&& other) noexcept {
        if (this != &other) {
            join();
            done = std::move(other.done);
            pool = std::move(other.pool);
        }
        return *this;
    }
    ~LentThread() { join(); }

    bool joinable() const { return done != nullptr; }
    void join() {
        if (!done) return;
        while (!done->load(std::memory_order_acquire)) done->wait(false, std::memory_order_acquire);
        done.reset();
        pool.reset();
    }

private:
    std::shared_ptr<std::atomic<bool>> done;  // set by the thread once the task is done
    std::shared_ptr<void> pool;               // the pool that lent it
};

#endif
