#pragma once
// The CORBA front end of the reference server: the session provider, the
// data-set provider and the transaction engine of the server interface IDL
// (servintf/ServIntf.idl), served under the object keys "SessionProvider",
// "DataSetProvider" and "TransactEngine", so that a client reaches them at
// corbaloc:iiop:1.2@<host>:<port>/<name> (or ssliop with SSL). Every call goes to the protocol
// core through the same wire operations the HTTP front end uses; byte blocks
// are unpacked when they carry the "gzipv2" marker and answers are packed
// when the request asked for it.
//
// The ORB is the process's one ORB: one front end per process. Requests are
// served by the ORB's own threads.
#include <QString>

#include <memory>

namespace refserver {

class TRefProtocol;

class TRefCorbaServer {
public:
    explicit TRefCorbaServer(TRefProtocol &protocol);
    ~TRefCorbaServer();
    TRefCorbaServer(const TRefCorbaServer &) = delete;
    TRefCorbaServer &operator=(const TRefCorbaServer &) = delete;

    // The files of an SSL endpoint: this server's certificate followed by
    // its private key in one PEM file (omniORB's form), and the authorities
    // whose clients it accepts. A client must show a certificate they signed.
    struct TSSLFiles {
        QString KeyFile, AuthorityFile;
    };

    // Starts the ORB with an endpoint on host:port (0: a free port) and
    // activates the three objects; returns the port. With ssl the endpoint
    // is omniORB's SSL transport (corbaloc:ssliop), without it plain IIOP.
    // Raises std::runtime_error when the ORB cannot start there.
    int Start(const QString &host = QStringLiteral("127.0.0.1"), int port = 0, const TSSLFiles *ssl = nullptr);
    // Deactivates the objects and destroys the ORB.
    void Stop();
    bool IsRunning() const;
    int Port() const { return FPort; }
    // "host:port", the client's Server setting.
    QString Server() const;
    int RequestCount() const;

private:
    struct TImpl;
    TRefProtocol &FProtocol;
    std::unique_ptr<TImpl> FImpl;
    QString FHost;
    int FPort = 0;
};

} // namespace refserver
