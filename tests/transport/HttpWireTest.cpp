// The bytes each back-end puts on the wire, compared whole: the server (and
// a proxy) may rely on every header line and its order.
#include "server/transport/HTTPClient.h"
#include "server/transport/HTTPLib_Indy.h"
#include "server/transport/HTTPLib_WinHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A loopback listener that records each request's raw bytes and answers
// "ok", one connection at a time, keeping it open as long as the client does.
class WireRecorder {
public:
    WireRecorder()
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(FListen, 4) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { serve(); });
    }
    ~WireRecorder()
    {
        FStop = true;
        FThread.join();
        ::close(FListen);
    }

    int Port() const { return FPort; }
    // Every request so far, its port numbers written "PORT".
    std::string Requests() const
    {
        std::lock_guard lock(FLock);
        std::string text = FRequests;
        const std::string port = std::to_string(FPort);
        for (size_t at = text.find(port); at != std::string::npos; at = text.find(port, at))
            text.replace(at, port.size(), "PORT");
        return text;
    }

private:
    bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        while (!FStop)
            if (::poll(&p, 1, 50) > 0)
                return true;
        return false;
    }
    void serve()
    {
        while (readable(FListen)) {
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string pending;
            char buffer[4096];
            while (readable(fd)) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                pending.append(buffer, size_t(n));
                answerComplete(fd, pending);
            }
            ::close(fd);
        }
    }
    void answerComplete(int fd, std::string &pending)
    {
        for (;;) {
            const size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            size_t bodyLength = 0;
            const size_t field = pending.find("Content-Length: ");
            if (field != std::string::npos && field < end)
                bodyLength = std::stoul(pending.substr(field + 16));
            const size_t total = end + 4 + bodyLength;
            if (pending.size() < total)
                return;
            {
                std::lock_guard lock(FLock);
                FRequests += pending.substr(0, total) + "\n--\n";
            }
            pending.erase(0, total);
            static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            if (::write(fd, answer, sizeof answer - 1) < 0)
                return;
        }
    }

    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
    mutable std::mutex FLock;
    std::string FRequests;
};

// A form post and a get with every setting that shapes a request: cookies,
// custom headers (one empty, one without a name), the proxy and its login.
std::string exchange(IfxHttpLibPtr ALib, bool AViaProxy)
{
    WireRecorder recorder;
    const IfxHttpRequestPtr http = CreateHttpRequest(std::move(ALib));
    http->GetCustomHeaders() << QStringLiteral("method=job_process") << QStringLiteral("empty=")
                             << QStringLiteral("=nameless");
    QString url = QStringLiteral("http://127.0.0.1:%1/app").arg(recorder.Port());
    if (AViaProxy) {
        url = QStringLiteral("http://srv.example/app");
        http->SetProxyServer(QStringLiteral("127.0.0.1"));
        http->SetProxyPort(QString::number(recorder.Port()));
        http->SetProxyUserName(QStringLiteral("ivanov"));
        http->SetProxyPassword(QStringLiteral("secret"));
    }
    IfxHttpResponsePtr response;
    EXPECT_TRUE(http->PostForm(url, QStringLiteral("a=1&b=%D0%AF"), response, QStringLiteral("sid=7; lang=ru")));
    EXPECT_TRUE(http->Get(url + QStringLiteral("?x=1"), QString(), response));
    return recorder.Requests();
}

} // namespace

TEST(HttpWire, EachBackendSendsItsRequestsByteForByte)
{
    const std::string indyDirect = "POST /app HTTP/1.1\r\n"
                                   "Host: 127.0.0.1:PORT\r\n"
                                   "method: job_process\r\n"
                                   "empty:\r\n"
                                   "Content-Type: application/x-www-form-urlencoded;charset=utf-8\r\n"
                                   "Accept: */*\r\n"
                                   "Cookie: sid=7; lang=ru\r\n"
                                   "Content-Length: 12\r\n"
                                   "\r\n"
                                   "a=1&b=%D0%AF\n--\n"
                                   "GET /app?x=1 HTTP/1.1\r\n"
                                   "Host: 127.0.0.1:PORT\r\n"
                                   "method: job_process\r\n"
                                   "empty:\r\n"
                                   "Accept: */*\r\n"
                                   "\r\n\n--\n";
    const std::string winHttpDirect = "POST /app HTTP/1.1\r\n"
                                  "Host: 127.0.0.1:PORT\r\n"
                                  "Accept: */*\r\n"
                                  "Accept-Encoding: identity\r\n"
                                  "Content-Type: application/x-www-form-urlencoded;charset=utf-8\r\n"
                                  "Cookie: sid=7; lang=ru\r\n"
                                  "method: job_process\r\n"
                                  "empty:\r\n"
                                  "Content-Length: 12\r\n"
                                  "\r\n"
                                  "a=1&b=%D0%AF\n--\n"
                                  "GET /app?x=1 HTTP/1.1\r\n"
                                  "Host: 127.0.0.1:PORT\r\n"
                                  "Accept: */*\r\n"
                                  "Accept-Encoding: identity\r\n"
                                  "method: job_process\r\n"
                                  "empty:\r\n"
                                  "\r\n\n--\n";
    const std::string indyProxy = "POST http://srv.example/app HTTP/1.1\r\n"
                                  "Host: srv.example\r\n"
                                  "Proxy-Authorization: Basic aXZhbm92OnNlY3JldA==\r\n"
                                  "Proxy-Connection: Keep-Alive\r\n"
                                  "method: job_process\r\n"
                                  "empty:\r\n"
                                  "Content-Type: application/x-www-form-urlencoded;charset=utf-8\r\n"
                                  "Accept: */*\r\n"
                                  "Cookie: sid=7; lang=ru\r\n"
                                  "Content-Length: 12\r\n"
                                  "\r\n"
                                  "a=1&b=%D0%AF\n--\n"
                                  "GET http://srv.example/app?x=1 HTTP/1.1\r\n"
                                  "Host: srv.example\r\n"
                                  "Proxy-Authorization: Basic aXZhbm92OnNlY3JldA==\r\n"
                                  "Proxy-Connection: Keep-Alive\r\n"
                                  "method: job_process\r\n"
                                  "empty:\r\n"
                                  "Accept: */*\r\n"
                                  "\r\n\n--\n";
    const std::string winHttpProxy = "POST http://srv.example/app HTTP/1.1\r\n"
                                  "Host: srv.example\r\n"
                                  "Proxy-Authorization: Basic aXZhbm92OnNlY3JldA==\r\n"
                                  "Accept: */*\r\n"
                                  "Proxy-Connection: Keep-Alive\r\n"
                                  "Accept-Encoding: identity\r\n"
                                  "Content-Type: application/x-www-form-urlencoded;charset=utf-8\r\n"
                                  "Cookie: sid=7; lang=ru\r\n"
                                  "method: job_process\r\n"
                                  "empty:\r\n"
                                  "Content-Length: 12\r\n"
                                  "\r\n"
                                  "a=1&b=%D0%AF\n--\n"
                                  "GET http://srv.example/app?x=1 HTTP/1.1\r\n"
                                  "Host: srv.example\r\n"
                                  "Proxy-Authorization: Basic aXZhbm92OnNlY3JldA==\r\n"
                                  "Accept: */*\r\n"
                                  "Proxy-Connection: Keep-Alive\r\n"
                                  "Accept-Encoding: identity\r\n"
                                  "method: job_process\r\n"
                                  "empty:\r\n"
                                  "\r\n\n--\n";
    EXPECT_EQ(exchange(CreateIndyHttpLib(), false), indyDirect);
    EXPECT_EQ(exchange(CreateWinHttpLib(), false), winHttpDirect);
    EXPECT_EQ(exchange(CreateIndyHttpLib(), true), indyProxy);
    EXPECT_EQ(exchange(CreateWinHttpLib(), true), winHttpProxy);
}

TEST(HttpWire, PooledConnectionKeepsItsProxyPortWhenTheSettingsDropIt)
{
    WireRecorder recorder;
    const IfxHttpRequestPtr http = CreateHttpRequest(CreateIndyHttpLib());
    http->SetProxyServer(QStringLiteral("127.0.0.1"));
    http->SetProxyPort(QString::number(recorder.Port()));
    IfxHttpResponsePtr response;
    ASSERT_TRUE(http->Get(QStringLiteral("http://srv.example/first"), QString(), response));
    http->SetProxyPort(QString());
    ASSERT_TRUE(http->Get(QStringLiteral("http://srv.example/second"), QString(), response));
    EXPECT_NE(recorder.Requests().find("GET http://srv.example/second HTTP/1.1"), std::string::npos)
        << recorder.Requests();
}
