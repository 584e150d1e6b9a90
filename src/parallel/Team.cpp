/*
 * Runs a chunked loop on the calling thread and on workers lent by the pool, and holds the state
 * behind the thread shortage warning. run() publishes work through job, whose value combines a job
 * number with the count of workers to wake; run() and serve() then both take chunks in drain().
 * busy counts the woken workers still draining, and run() waits for zero because work points at
 * the caller's function.
 */
#include "parallel/Team.h"

#include <algorithm>
#include <iostream>
#include <thread>

#include "parallel/ThreadPool.h"

namespace {
// Yields before a waiting thread sleeps.
constexpr int kYields = 200;

// Where the warning goes, and whether the run has had it.
struct ShortfallState {
    std::mutex mutex;
    std::ostream* out = nullptr;
    bool warned = false;
};
ShortfallState& shortfall() {
    static ShortfallState state;
    return state;
}
}  // namespace

ThreadShortfall::Sink::Sink(std::ostream& warnings) {
    const std::lock_guard<std::mutex> lock(shortfall().mutex);
    // Keeps the state it replaces for the destructor to put back, so nested sinks must go in
    // reverse order.
    before = shortfall().out;
    warnedBefore = shortfall().warned;
    shortfall().out = &warnings;
    shortfall().warned = false;
}

ThreadShortfall::Sink::~Sink() {
    const std::lock_guard<std::mutex> lock(shortfall().mutex);
    shortfall().out = before;
    shortfall().warned = warnedBefore;
}

void ThreadShortfall::report(const std::string& what, const std::string& reason) {
    const std::lock_guard<std::mutex> lock(shortfall().mutex);
    if (shortfall().warned) return;
    shortfall().warned = true;
    std::ostream& out = shortfall().out != nullptr ? *shortfall().out : std::cerr;
    out << "Warning: cannot start a thread for " << what << " (" << reason << "); going on with the threads running"
        << std::endl;
}

template <class T>
T Team::awaitChange(const std::atomic<T>& value, T seen) {
    // The result differs from seen, but changes in between can be missed: the caller gets the
    // latest value.
    T now = value.load(std::memory_order_acquire);
    for (int i = 0; i < kYields && now == seen; ++i) {
        std::this_thread::yield();
        now = value.load(std::memory_order_acquire);
    }
    while (now == seen) {
        value.wait(seen, std::memory_order_acquire);
        now = value.load(std::memory_order_acquire);
    }
    return now;
}

Team::Team(const ThreadPool& parallel, const std::string& what) {
    // A worker serves the jobs whose count of woken workers reaches its
    // number, so the pool works with the first ones alone where the system
    // starts no more.
    try {
        // The caller is thread 0. Stopping at the first thread that cannot start leaves the
        // numbers 1 to workers.size() without a gap, which the wake count in run() relies on.
        for (unsigned t = 1; t < parallel.threads(); ++t) {
            LentThread worker = parallel.lend(what, [this, t] { serve(t); });
            if (!worker.joinable()) break;
            workers.push_back(std::move(worker));
        }
    } catch (...) {  // no memory for the list: the workers started stop
        stopping.store(true);
        job.fetch_add(kJobStep, std::memory_order_release);
        job.notify_all();
        throw;
    }
}

Team::~Team() {
    stopping.store(true);
    job.fetch_add(kJobStep, std::memory_order_release);
    job.notify_all();
}

void Team::run(std::size_t items, std::size_t chunkSize, const Work& todo) {
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    const std::size_t pieces = (items + chunkSize - 1) / chunkSize;
    if (workers.empty() || pieces <= 1) {
        if (items > 0) todo(0, 0, items);
        return;
    }
    // Ten items in chunks of 4 make 3 pieces: at most 2 workers are woken, as the caller drains
    // too.
    const auto woken = static_cast<unsigned>(std::min<std::size_t>(workers.size(), pieces - 1));
    work = &todo;
    count = items;
    chunk = chunkSize;
    next.store(0, std::memory_order_relaxed);
    busy.store(woken, std::memory_order_relaxed);
    const std::uint64_t number = job.load(std::memory_order_relaxed) / kJobStep + 1;
    // The job number changes the value even when two jobs wake equally many workers. This release
    // store comes last because it publishes work, count, chunk, next and busy to them.
    job.store(number * kJobStep + woken, std::memory_order_release);
    job.notify_all();
    drain(0);
    for (unsigned left = busy.load(std::memory_order_acquire); left != 0; left = busy.load(std::memory_order_acquire))
        awaitChange(busy, left);
    work = nullptr;
    std::exception_ptr failed;
    // Needs no lock: with busy at zero, no woken worker still writes failure. The swap empties it
    // for the next run.
    std::swap(failed, failure);
    if (failed) std::rethrow_exception(failed);
}

void Team::serve(unsigned thread) {
    std::uint64_t seen = 0;  // no job yet, however late this thread starts
    for (;;) {
        seen = awaitChange(job, seen);
        if (stopping.load()) return;
        // With 2 workers woken, thread 3 waits again and must leave busy alone, which does not
        // count it.
        if (thread > seen % kJobStep) continue;  // not woken for this job
        drain(thread);
        if (busy.fetch_sub(1, std::memory_order_acq_rel) == 1) busy.notify_one();
    }
}

void Team::drain(unsigned thread) {
    for (std::size_t begin; (begin = next.fetch_add(chunk, std::memory_order_relaxed)) < count;) {
        try {
            (*work)(thread, begin, std::min(begin + chunk, count));
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
            // Stops further chunks from being handed out; those already taken run on.
            next.store(count, std::memory_order_relaxed);
        }
    }
}
