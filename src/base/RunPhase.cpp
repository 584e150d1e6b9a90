#include "base/RunPhase.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <ostream>

#include "base/FatalError.h"

namespace {
char phase[RunPhase::maxLength + 1] = "";
}

void RunPhase::set(std::string_view what) noexcept {
    const std::size_t n = std::min(what.size(), maxLength);
    if (n > 0) std::memcpy(phase, what.data(), n);  // an empty view may have no data at all
    phase[n] = '\0';
}

const char* RunPhase::current() noexcept { return phase; }

int RunPhase::printFailure(std::ostream& out, std::ostream& err) {
    try {
        throw;
    } catch (const FatalError& e) {
        (e.toStderr() ? err : out) << e.what() << std::endl;
        return e.status();
    } catch (const std::bad_alloc&) {
        // Only constant text and the fixed buffer: writing them to standard
        // error takes no memory from the heap.
        err << "Out of memory";
        if (phase[0] != '\0') err << " while " << phase;
        err << std::endl;
    } catch (const std::exception& e) {
        err << e.what() << std::endl;
    } catch (...) {
        err << unknownError << std::endl;
    }
    return 1;
}
