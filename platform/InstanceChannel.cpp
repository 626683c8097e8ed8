/*
 * Lets one process signal another through a local socket whose path both sides derive from the
 * same instance name. The listening side holds one server at a time and turns each connection that
 * delivers the message byte into one MessageReceived. The sending side connects, writes that byte
 * and leaves, all within blocking waits.
 */
#include "platform/InstanceChannel.h"

#include "platform/RuntimeFolder.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace platform {

namespace {

constexpr char MessageByte = '!';

// Whether a live process accepts connections on the socket, without sending
// it the message.
bool someoneListens(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}

} // namespace

TInstanceChannel::TInstanceChannel(QObject *parent) : QObject(parent)
{
}

TInstanceChannel::~TInstanceChannel()
{
    Close();
}

QString TInstanceChannel::SocketPath(const QString &instanceName)
{
    const QString folder = RuntimeFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + RuntimeFileName(instanceName) + QStringLiteral(".sock");
}

bool TInstanceChannel::Listen(const QString &instanceName)
{
    // An earlier server goes first, so a failed call leaves the channel not listening.
    Close();
    const QString path = SocketPath(instanceName);
    if (path.isEmpty())
        return false;
    // No socket options: with them Qt binds elsewhere and renames the socket
    // over the path, replacing a live listener instead of reporting it. The
    // runtime folder is private already.
    auto *server = new QLocalServer(this);
    bool listening = server->listen(path);
    // A socket file left by a crashed process also reports the address as in use. It is removed
    // only when nobody answers the probe; otherwise the call fails.
    if (!listening && server->serverError() == QAbstractSocket::AddressInUseError && !someoneListens(path)) {
        QLocalServer::removeServer(path);
        listening = server->listen(path);
    }
    if (!listening) {
        delete server;
        return false;
    }
    FServer = server;
    connect(FServer, &QLocalServer::newConnection, this, &TInstanceChannel::acceptConnections);
    return true;
}

void TInstanceChannel::Close()
{
    if (!FServer)
        return;
    FServer->close(); // also removes the socket file
    delete FServer;
    FServer = nullptr;
}

bool TInstanceChannel::IsListening() const
{
    return FServer && FServer->isListening();
}

void TInstanceChannel::acceptConnections()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        // Deferred deletion, because the disconnect can happen inside readMessage, which is still
        // using the socket.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto readMessage = [this, socket] {
            if (!socket->readAll().contains(MessageByte))
                return;
            // Drops the readyRead connection, so further bytes cannot emit the signal again; the
            // deleteLater connection stays, its receiver being the socket.
            socket->disconnect(this);
            socket->disconnectFromServer();
            emit MessageReceived();
        };
        connect(socket, &QLocalSocket::readyRead, this, readMessage);
        // Bytes that arrived before the connect above may raise no further readyRead.
        if (socket->bytesAvailable() > 0)
            readMessage();
    }
}

bool TInstanceChannel::Notify(const QString &instanceName, int timeoutMs)
{
    const QString path = SocketPath(instanceName);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // True means the byte was written, not that the listener handled it. Each wait has its own
    // timeoutMs, so 500 can block for about 1000.
    const bool sent = socket.write(&MessageByte, 1) == 1 && socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

} // namespace platform
