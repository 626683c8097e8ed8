#include "support/HttpTestServer.h"
#include "tools/refserver/ExclusivePort.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <stdexcept>

std::string HttpTestServer::Received::Header(const std::string &name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

bool HttpTestServer::Received::HasHeader(const std::string &name) const
{
    return headers.find(name) != headers.end();
}

HttpTestServer::HttpTestServer() : FServer(std::make_unique<httplib::Server>())
{
    FServer->set_keep_alive_max_count(1000);
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { dispatch(req, res); };
    const std::string any = ".*";
    FServer->Get(any, handler);
    FServer->Post(any, handler);
    FServer->Put(any, handler);
    FServer->Delete(any, handler);
    FServer->Patch(any, handler);
    FServer->Options(any, handler);

    FServer->set_socket_options(refserver::ExclusivePortOptions);
    FPort = FServer->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("HttpTestServer: cannot bind to 127.0.0.1");
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    // stop() only acts on a running server; wait so the destructor cannot miss it.
    while (!FServer->is_running())
        std::this_thread::yield();
}

HttpTestServer::~HttpTestServer()
{
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
}

QString HttpTestServer::Url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path);
}

void HttpTestServer::On(const std::string &method, const std::string &path, Handler handler)
{
    std::lock_guard lock(FLock);
    FHandlers[{method, path}] = std::move(handler);
}

void HttpTestServer::dispatch(const httplib::Request &req, httplib::Response &res)
{
    Received r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.headers = req.headers;
    r.params = req.params;
    r.body = req.body;
    r.remoteAddr = req.remote_addr;
    r.remotePort = req.remote_port;

    Handler handler;
    {
        std::lock_guard lock(FLock);
        FRequests.push_back(std::move(r));
        auto it = FHandlers.find({req.method, req.path});
        if (it == FHandlers.end())
            it = FHandlers.find({"*", req.path});
        if (it != FHandlers.end())
            handler = it->second;
    }
    if (handler) {
        handler(req, res);
    } else {
        res.status = 404;
        res.set_content("no handler for " + req.method + " " + req.path, "text/plain");
    }
}

std::vector<HttpTestServer::Received> HttpTestServer::Requests() const
{
    std::lock_guard lock(FLock);
    return FRequests;
}

HttpTestServer::Received HttpTestServer::LastRequest() const
{
    std::lock_guard lock(FLock);
    return FRequests.empty() ? Received{} : FRequests.back();
}

int HttpTestServer::RequestCount() const
{
    std::lock_guard lock(FLock);
    return int(FRequests.size());
}

int HttpTestServer::ConnectionCount() const
{
    std::lock_guard lock(FLock);
    std::set<std::pair<std::string, int>> peers;
    for (const Received &r : FRequests)
        peers.insert({r.remoteAddr, r.remotePort});
    return int(peers.size());
}

void HttpTestServer::ClearRequests()
{
    std::lock_guard lock(FLock);
    FRequests.clear();
}

HttpTestServer::Handler HttpTestServer::Text(const std::string &body, int status, const std::string &contentType)
{
    return [=](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        res.set_content(body, contentType);
    };
}

HttpTestServer::Handler HttpTestServer::Redirect(const std::string &location, int status)
{
    return [=](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        res.set_header("Location", location);
    };
}

ResettingServer::ResettingServer(QByteArray replyStart) : FReply(std::move(replyStart))
{
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0
        || ::listen(FListener, 16) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        throw std::runtime_error("ResettingServer: cannot listen on 127.0.0.1");
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { serve(); });
}

ResettingServer::~ResettingServer()
{
    FStop = true;
    FThread.join();
    ::close(FListener);
}

QString ResettingServer::Url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path);
}

namespace {

// Reads the request head and as much body as Content-Length announces.
void readRequest(int sock)
{
    std::string data;
    size_t needed = std::string::npos;
    char buf[8192];
    while (data.size() < needed) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return;
        const ssize_t n = ::recv(sock, buf, sizeof(buf), 0);
        if (n <= 0)
            return;
        data.append(buf, size_t(n));
        const size_t headEnd = data.find("\r\n\r\n");
        if (needed == std::string::npos && headEnd != std::string::npos) {
            size_t length = 0;
            std::string head = data.substr(0, headEnd);
            for (char &c : head)
                c = char(::tolower(static_cast<unsigned char>(c)));
            const size_t at = head.find("content-length:");
            if (at != std::string::npos)
                length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
            needed = headEnd + 4 + length;
        }
    }
}

} // namespace

void ResettingServer::serve()
{
    while (!FStop) {
        pollfd p{FListener, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int sock = ::accept(FListener, nullptr, nullptr);
        if (sock < 0)
            continue;
        ++FConnections;
        readRequest(sock);
        ::send(sock, FReply.constData(), size_t(FReply.size()), MSG_NOSIGNAL);
        linger lg{1, 0}; // close with RST
        ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
        ::close(sock);
    }
}
