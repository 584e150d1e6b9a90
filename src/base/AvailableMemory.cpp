#include "base/AvailableMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

// Where the files of /proc and the cgroup mounts are read: "" on the
// machine, the test hook's directory in a test.
std::string procRoot() {
    const char* root = std::getenv("SHIFTSETS_TEST_PROC_ROOT");
    return root == nullptr ? "" : root;
}

// The number of a "Key: N kB" line of a /proc file, in bytes.
std::optional<std::uint64_t> kilobytesOf(const std::string& path, const std::string& key) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kilobytes = 0;
        if (fields >> name >> kilobytes && name == key) return kilobytes * 1024;
    }
    return std::nullopt;
}

// MemAvailable of /proc/meminfo; where there is none (and no test root), the
// free physical pages (fewer: memory the system would give back is not
// counted).
std::optional<std::uint64_t> systemAvailable(const std::string& root) {
    if (auto bytes = kilobytesOf(root + "/proc/meminfo", "MemAvailable:")) return bytes;
#ifdef _SC_AVPHYS_PAGES
    const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (root.empty() && pages > 0 && pageSize > 0)
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
#endif
    return std::nullopt;
}

// The address space this process uses now: the first field of
// /proc/self/statm, in pages; 0 where the system does not tell.
std::uint64_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!(statm >> pages) || pageSize <= 0) return 0;
    return pages * static_cast<std::uint64_t>(pageSize);
}

std::optional<std::uint64_t> addressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const std::uint64_t cap = limit.rlim_cur, used = addressSpaceInUse();
    return cap > used ? cap - used : 0;
}

// A path of mountinfo with its escapes (\040 for a blank, octal) undone.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() &&
            text.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One memory cgroup of the process: its directory as mounted, and the mount
// point above which its ancestors are not looked at.
struct CgroupDir {
    std::string dir, mountPoint;
    bool v2 = false;
};

// The process's cgroup paths: the v2 one ("0::/path") and the v1 memory
// controller's ("N:...,memory,...:/path"), each empty where absent.
void cgroupPaths(const std::string& root, std::string& v2, std::string& v1) {
    std::ifstream file(root + "/proc/self/cgroup");
    for (std::string line; std::getline(file, line);) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers == ",,") v2 = path;
        if (controllers.find(",memory,") != std::string::npos) v1 = path;
    }
}

// The directories of the memory cgroups of the process, through the mounts
// of /proc/self/mountinfo: for a mount of the hierarchy whose root is a
// prefix of the process's path, the mount point and the rest of the path.
std::vector<CgroupDir> memoryCgroups(const std::string& root) {
    std::string v2, v1;
    cgroupPaths(root, v2, v1);
    std::vector<CgroupDir> found;
    std::ifstream file(root + "/proc/self/mountinfo");
    for (std::string line; std::getline(file, line);) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, mountRoot, mountPoint, word;
        if (!(fields >> id >> parent >> device >> mountRoot >> mountPoint)) continue;
        while (fields >> word && word != "-") {
        }
        std::string type, source, superOptions;
        if (!(fields >> type >> source >> superOptions)) continue;
        const bool isV2 = type == "cgroup2";
        const bool isV1 = type == "cgroup" && ("," + superOptions + ",").find(",memory,") != std::string::npos;
        const std::string& path = isV2 ? v2 : v1;
        if ((!isV2 && !isV1) || path.empty()) continue;
        mountRoot = unescaped(mountRoot);
        mountPoint = root + unescaped(mountPoint);
        // A mount of part of the hierarchy (a container's) holds the
        // process's path below its root; one of another part does not.
        std::string below;
        if (mountRoot == "/")
            below = path;
        else if (path.compare(0, mountRoot.size(), mountRoot) == 0 &&
                 (path.size() == mountRoot.size() || path[mountRoot.size()] == '/'))
            below = path.substr(mountRoot.size());
        else
            continue;
        while (!below.empty() && below.back() == '/') below.pop_back();
        found.push_back({mountPoint + below, mountPoint, isV2});
    }
    return found;
}

// The first word of a file as a number of bytes; absent for "max", a file
// that cannot be read, or v1's "no limit" (a figure near 2^63).
std::optional<std::uint64_t> bytesIn(const std::string& path) {
    std::ifstream file(path);
    std::string word;
    if (!(file >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    const unsigned long long value = std::strtoull(word.c_str(), nullptr, 10);
    if (errno != 0 || value >= (1ULL << 62)) return std::nullopt;
    return value;
}

// The least of limit less usage from the cgroup's directory up to its mount
// point.
std::optional<std::uint64_t> cgroupRoom(const CgroupDir& cgroup) {
    const char* limitFile = cgroup.v2 ? "/memory.max" : "/memory.limit_in_bytes";
    const char* usageFile = cgroup.v2 ? "/memory.current" : "/memory.usage_in_bytes";
    std::optional<std::uint64_t> least;
    std::string dir = cgroup.dir;
    while (true) {
        if (const auto limit = bytesIn(dir + limitFile)) {
            const std::uint64_t used = bytesIn(dir + usageFile).value_or(0);
            const std::uint64_t room = *limit > used ? *limit - used : 0;
            least = least ? std::min(*least, room) : room;
        }
        if (dir.size() <= cgroup.mountPoint.size()) break;
        dir.erase(dir.rfind('/'));
    }
    return least;
}

}  // namespace

std::optional<std::uint64_t> AvailableMemory::least() const {
    switch (deciding()) {
        case Limit::MEMORY:
            return memory;
        case Limit::CGROUP:
            return cgroup;
        case Limit::ADDRESS_SPACE:
            return addressSpace;
        case Limit::NONE:
            break;
    }
    return std::nullopt;
}

AvailableMemory::Limit AvailableMemory::deciding() const {
    Limit limit = Limit::NONE;
    std::optional<std::uint64_t> least;
    const std::pair<Limit, const std::optional<std::uint64_t>*> figures[] = {
        {Limit::MEMORY, &memory}, {Limit::CGROUP, &cgroup}, {Limit::ADDRESS_SPACE, &addressSpace}};
    for (const auto& [which, figure] : figures)
        if (*figure && (!least || **figure < *least)) {
            least = *figure;
            limit = which;
        }
    return limit;
}

const char* AvailableMemory::key(Limit limit) {
    switch (limit) {
        case Limit::MEMORY:
            return "MemAvailable";
        case Limit::CGROUP:
            return "cgroup";
        case Limit::ADDRESS_SPACE:
            return "RLIMIT_AS";
        case Limit::NONE:
            break;
    }
    return "";
}

const char* AvailableMemory::description(Limit limit) {
    switch (limit) {
        case Limit::MEMORY:
            return "the system's available memory, MemAvailable";
        case Limit::CGROUP:
            return "the cgroup's memory limit less its usage";
        case Limit::ADDRESS_SPACE:
            return "the address space left under RLIMIT_AS, ulimit -v";
        case Limit::NONE:
            break;
    }
    return "";
}

AvailableMemory AvailableMemory::now() {
    const std::string root = procRoot();
    AvailableMemory room;
    room.memory = systemAvailable(root);
    room.addressSpace = addressSpaceLeft();
    for (const CgroupDir& cgroup : memoryCgroups(root))
        if (const auto left = cgroupRoom(cgroup)) room.cgroup = room.cgroup ? std::min(*room.cgroup, *left) : *left;
    return room;
}

std::uint64_t AvailableMemory::peakResident() { return kilobytesOf("/proc/self/status", "VmHWM:").value_or(0); }

std::string AvailableMemory::formatBytes(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Rounded to three digits, 999.5 would read 1000: the next unit, then.
    while (value >= 999.5 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    const char* const format = value >= 99.95 ? "%.0f %s" : value >= 9.995 ? "%.1f %s" : "%.2f %s";
    std::snprintf(text, sizeof text, format, value, units[unit]);
    return text;
}
