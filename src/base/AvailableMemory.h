#ifndef AVAILABLEMEMORY_H
#define AVAILABLEMEMORY_H

#include <cstdint>
#include <optional>
#include <string>

// What the process may still use, in bytes, by each of the limits that can
// stop it, and which of them decides. Each figure is absent when there is no
// such limit or the system does not tell. A value; AvailableMemory::now()
// reads the figures of this process at the moment (any reader that needs to
// bound what it holds may call it; it costs a few small file reads).
struct AvailableMemory {
    std::optional<std::uint64_t> memory;        // MemAvailable of /proc/meminfo
    std::optional<std::uint64_t> addressSpace;  // room left under the soft RLIMIT_AS
    // The least of limit less usage along the process's memory cgroup and its
    // ancestors (a job's limit is often set on a parent): memory.max and
    // memory.current in cgroup v2, memory.limit_in_bytes and
    // memory.usage_in_bytes in v1.
    std::optional<std::uint64_t> cgroup = std::nullopt;

    enum class Limit { NONE, MEMORY, CGROUP, ADDRESS_SPACE };
    // The least of the three; absent when all are.
    std::optional<std::uint64_t> least() const;
    // The limit least() is the figure of (of equal ones, the first of memory,
    // cgroup, address space); NONE when all are absent.
    Limit deciding() const;
    // "MemAvailable", "cgroup", "RLIMIT_AS", or "" for NONE: the word
    // --estimate gives.
    static const char* key(Limit limit);
    // "the system's available memory, MemAvailable", "the cgroup's memory
    // limit less its usage", "the address space left under RLIMIT_AS,
    // ulimit -v": what a message says decided; "" for NONE.
    static const char* description(Limit limit);

    // "19.2 GB", "820 MB", "8.00 GB", "512 bytes": three significant digits,
    // in powers of 1000.
    static std::string formatBytes(std::uint64_t bytes);

    // Now, for this process: MemAvailable of /proc/meminfo (elsewhere the
    // free physical pages, where the system counts them), the soft RLIMIT_AS
    // less the address space in use (/proc/self/statm), and the memory
    // cgroup of /proc/self/cgroup, found through /proc/self/mountinfo.
    //
    // Test hook: with SHIFTSETS_TEST_PROC_ROOT=DIR in the environment,
    // proc/meminfo, proc/self/cgroup and proc/self/mountinfo are read under
    // DIR, and so are the mount points that mountinfo names, so that a test
    // gives a made-up cgroup tree instead of the machine's.
    static AvailableMemory now();

    // The most this process has held resident (VmHWM of /proc/self/status),
    // in bytes; 0 where the system does not tell. Unlike getrusage's
    // ru_maxrss, it starts anew with the program: a process started by a
    // large one does not count its parent's peak.
    static std::uint64_t peakResident();
};

#endif
