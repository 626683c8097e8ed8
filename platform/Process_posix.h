#pragma once
// The fallback wait of TProcessHandle for systems without pidfd_open,
// declared apart so that tests can run it on any machine.
#include <sys/types.h>

namespace platform::posix {

// Polls the process id until the process is gone (or a zombie) or timeoutMs
// has passed (negative: no limit); true when it has ended.
bool WaitByPolling(pid_t pid, int timeoutMs);

} // namespace platform::posix
