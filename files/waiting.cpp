// poll with a deadline that survives signals: the one place where the file
// module waits for a descriptor.
#include "waiting.h"

#include <poll.h>

#include <cerrno>

namespace files {

bool WaitReady(int fd, short events, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, events, 0};
        const int n = ::poll(&ready, 1, int(left.count()));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return true;  // the read or write itself reports it
    }
}

}  // namespace files
