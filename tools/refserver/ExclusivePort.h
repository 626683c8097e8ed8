#pragma once
// Socket options for the loopback HTTP servers of the tests and the demo.
// The HTTP library sets SO_REUSEPORT on every socket it listens on, and with
// it two servers of the same user may hold one port at once, the kernel
// sharing the connections between them: two tests running side by side then
// answered each other's updaters. SO_REUSEADDR alone lets a server take a
// port whose old connections linger, and nothing more.
#include <httplib.h>

#include <sys/socket.h>

namespace refserver {

inline void ExclusivePortOptions(socket_t sock)
{
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

} // namespace refserver
