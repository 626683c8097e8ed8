#pragma once
// The fallback wait of TProcessHandle for systems without pidfd_open,
// declared apart so that tests can run it on any machine.
#include <sys/types.h>

namespace platform::posix {

// Polls the process id until the process is gone (or a zombie) or timeoutMs
// has passed (negative: no limit); true when it has ended. Raises EAbort at
// the abort request (AbortRequest.h).
bool WaitByPolling(pid_t pid, int timeoutMs);

// Waits at most timeoutMs (negative: no limit) for fd to become readable;
// true when it did. Raises EAbort at once when the abort request is made
// before or during the wait.
bool WaitReadable(int fd, int timeoutMs);

} // namespace platform::posix
