#include "support/LoopbackPort.h"

#include <QHostAddress>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

int FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("FreeLoopbackPort: cannot bind to 127.0.0.1");
    const int port = probe.serverPort();
    probe.close();
    return port;
}

namespace {

int holdRefusedPort()
{
    // No SO_REUSEADDR nor SO_REUSEPORT: another socket can bind the port
    // only when both ask for sharing.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("RefusedLoopbackPort: cannot bind to 127.0.0.1");
    }
    return ntohs(address.sin_port); // the socket stays open until the process ends
}

} // namespace

int RefusedLoopbackPort()
{
    static const int port = holdRefusedPort();
    return port;
}
