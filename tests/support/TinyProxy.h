#pragma once
// Debian's tinyproxy in the foreground on a free loopback port, asking for
// basic authentication with the given credentials; stopped with the object.
// (No httplib here: its OpenSSL headers declare a type named UI, which
// clashes with the user-interface seam.)
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TTinyProxy {
public:
    static QString Program() { return QStringLiteral("/usr/bin/tinyproxy"); }
    static bool Installed();

    TTinyProxy() = default;
    ~TTinyProxy();
    TTinyProxy(const TTinyProxy &) = delete;
    TTinyProxy &operator=(const TTinyProxy &) = delete;

    // True once the proxy accepts connections; false when it cannot start
    // (see Output).
    bool Start(const QString &user, const QString &password);
    int Port() const { return FPort; }
    // What the proxy has printed since the last call.
    QString Output() { return QString::fromUtf8(FProcess.readAll()); }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    int FPort = 0;
};
