#pragma once
// The HTTP front end of the reference server: every call is one POST to the
// server URL (any path), either a form (method, sessionid, task | job_id |
// provider_name) or a raw body, possibly a "gzipv2" block, with the headers
// "method" and "sessionid". Answers are UTF-8, compressed when the request
// asked for it ("zip_result"). It listens on loopback unless told otherwise.
//
// Start may be called again after Stop (on the same port, for instance), with
// the protocol's sessions and jobs kept: a test can make the server vanish and
// come back.
#include "tools/refserver/RefAccounting.h"
#include "tools/refserver/RefFaults.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace refserver {

class TRefProtocol;

class TRefHttpServer {
public:
    explicit TRefHttpServer(TRefProtocol &protocol);
    ~TRefHttpServer();
    TRefHttpServer(const TRefHttpServer &) = delete;
    TRefHttpServer &operator=(const TRefHttpServer &) = delete;

    // Binds (port 0: a free one) and serves from a thread of its own; returns
    // the port. Raises std::runtime_error when the address cannot be bound.
    int Start(const QString &host = QStringLiteral("127.0.0.1"), int port = 0);
    // How long a connection may stay silent, its first request included,
    // before the server closes it; read at Start. 1 s by default, which
    // keeps Stop quick for the tests in this process.
    void SetIdleSeconds(int seconds) { FIdleSeconds = seconds; }
    void Stop();
    bool IsRunning() const;
    int Port() const { return FPort; }
    // "http://<host>:<port>/".
    QString Url() const;
    TRefFaults &Faults() { return FFaults; }
    // Called on the server's thread with the method of every request before
    // it is handled; tests use it to hold a request back.
    void SetRequestHook(std::function<void(const QString &method)> hook);
    int RequestCount() const { return FRequests; }
    // Where every request is accounted for; closed until opened.
    TRefAccounting &Accounting() { return FAccounting; }

private:
    void handle(const httplib::Request &req, httplib::Response &res);
    // Also gives the method and task text it found, for the accounting.
    void handleCall(const httplib::Request &req, httplib::Response &res, QString &method, QString &task);

    TRefProtocol &FProtocol;
    TRefFaults FFaults;
    TRefAccounting FAccounting;
    std::mutex FHookLock;
    std::function<void(const QString &)> FRequestHook;
    mutable std::mutex FLock; // FServer and FThread
    std::unique_ptr<httplib::Server> FServer;
    std::atomic<httplib::Server *> FListening{nullptr}; // for handlers, which must not take FLock
    std::thread FThread;
    std::atomic<bool> FLoopEnded{true}; // the listening loop has returned
    QString FHost;
    int FIdleSeconds = 1;
    std::atomic<int> FPort{0};
    std::atomic<int> FRequests{0};
};

} // namespace refserver
