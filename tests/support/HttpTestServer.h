#pragma once
// A loopback HTTP/1.1 server for tests, over cpp-httplib. It listens on
// 127.0.0.1 on a port chosen free by the system, serves from its own thread
// pool from construction to destruction, records every request it receives,
// and hands each one to the handler set for its method and path. Handlers may
// be set or replaced at any time, also while requests are in flight; they run
// on the server's threads. A request without a handler is answered 404.
//
// Connections are kept alive (up to 1000 requests each), so a client that
// reuses its connection shows up as one remote port in Requests().
#include "support/LoopbackPort.h"

#include <httplib.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpTestServer {
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    // One request as it arrived.
    struct Received {
        std::string method;
        std::string path;        // without the query
        std::string target;      // path with the query, as sent
        httplib::Headers headers;
        httplib::Params params;  // query parameters
        std::string body;
        std::string remoteAddr;
        int remotePort = 0;

        std::string Header(const std::string &name) const;
        bool HasHeader(const std::string &name) const;
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" + path.
    QString Url(const QString &path = QStringLiteral("/")) const;

    // method "*" matches every method; path is compared exactly.
    void On(const std::string &method, const std::string &path, Handler handler);

    std::vector<Received> Requests() const;
    Received LastRequest() const; // empty when none arrived
    int RequestCount() const;
    // Distinct client connections (address and port) among the requests.
    int ConnectionCount() const;
    void ClearRequests();

    // Handlers for common answers.
    static Handler Text(const std::string &body, int status = 200,
                        const std::string &contentType = "text/plain");
    static Handler Redirect(const std::string &location, int status = 302);

private:
    void dispatch(const httplib::Request &req, httplib::Response &res);

    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
    mutable std::mutex FLock;
    std::map<std::pair<std::string, std::string>, Handler> FHandlers;
    std::vector<Received> FRequests;
};

// A server that reads each request whole, answers with the given bytes (the
// start of a response) and then resets the connection instead of closing it,
// as a server that dies in the middle of an answer does.
class ResettingServer {
public:
    explicit ResettingServer(QByteArray replyStart);
    ~ResettingServer();
    ResettingServer(const ResettingServer &) = delete;
    ResettingServer &operator=(const ResettingServer &) = delete;

    int Port() const { return FPort; }
    QString Url(const QString &path = QStringLiteral("/")) const;
    int ConnectionCount() const { return FConnections.load(); }

private:
    void serve();

    QByteArray FReply;
    int FListener = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::thread FThread;
};

