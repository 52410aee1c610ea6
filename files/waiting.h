// Waiting on a descriptor that is not a regular file (a FIFO, a pipe, a
// device), always with an end: a reader or writer at the other end that
// stops must never freeze the window.
#pragma once

#include <chrono>

namespace files {

// How long a read or write of a stream may make no progress before it fails.
inline constexpr std::chrono::milliseconds kStallLimit{3000};

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), or has an
// error or hang-up to report, for at most `limit`. False when the time ran
// out first.
bool WaitReady(int fd, short events, std::chrono::milliseconds limit);

}  // namespace files
