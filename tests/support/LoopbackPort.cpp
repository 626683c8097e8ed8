#include "support/LoopbackPort.h"

#include <QHostAddress>
#include <QTcpServer>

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
