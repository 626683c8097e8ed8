#pragma once
// The instance message: a program listens under its instance name, and
// another one that wants it in front (a second start, say) notifies that name.
// It stands in for a registered window message broadcast to the windows.
//
// A local socket in the runtime folder (RuntimeFolder.h) is the channel; a
// connection that sends one byte is the message, so a mere probe of the
// socket brings nobody to the front.
#include <QObject>
#include <QString>

class QLocalServer;

namespace platform {

class TInstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit TInstanceChannel(QObject *parent = nullptr);
    ~TInstanceChannel() override;

    // Starts listening under the name. False when a live process listens
    // under it already or the socket cannot be made; a socket left behind by
    // a process that died is taken over.
    bool Listen(const QString &instanceName);
    void Close();
    bool IsListening() const;

    // Sends the message to the process listening under the name; false when
    // none listens. Waits at most timeoutMs for the connection.
    static bool Notify(const QString &instanceName, int timeoutMs = 1000);
    // The socket path of a name (native form).
    static QString SocketPath(const QString &instanceName);

signals:
    void MessageReceived();

private:
    void acceptConnections();
    QLocalServer *FServer = nullptr;
};

} // namespace platform
