#include "tools/refserver/RefHttpServer.h"

#include "platform/FreeMemory.h"
#include "server/transport/Compression.h"
#include "tools/refserver/ExclusivePort.h"
#include "tools/refserver/RefDocuments.h"
#include "tools/refserver/RefProtocol.h"

#include <httplib.h>

#include <QMap>
#include <QRegularExpression>

#include <chrono>
#include <stdexcept>

namespace refserver {

namespace {

constexpr size_t MaxConnections = 256;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding only: the client encodes blanks as %20 and "+" as %2B,
// and sends letters, control characters and non-ASCII text as they are.
QString percentDecoded(const std::string &text)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            bytes.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            bytes.append(text[i]);
        }
    }
    return QString::fromUtf8(bytes);
}

QMap<QString, QString> decodeForm(const std::string &body)
{
    QMap<QString, QString> params;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            params.insert(percentDecoded(pair.substr(0, eq)),
                          eq == std::string::npos ? QString() : percentDecoded(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return params;
}

QString actionOf(const QString &task)
{
    static const QRegularExpression action(QStringLiteral("\\baction=\"([^\"]*)\""));
    return action.match(task).captured(1);
}

// Headers promise the whole body; half of it goes out, then the connection is dropped.
void cutBody(httplib::Response &res, std::string body, bool nothing)
{
    const size_t sent = nothing ? 0 : body.size() / 2;
    const size_t length = body.size() + 1;
    res.set_content_provider(length, "application/octet-stream",
                             [body = std::move(body), sent](size_t offset, size_t, httplib::DataSink &sink) {
                                 if (offset == 0 && sent > 0)
                                     return sink.write(body.data(), sent);
                                 return false;
                             });
}

} // namespace

TRefHttpServer::TRefHttpServer(TRefProtocol &protocol) : FProtocol(protocol) {}

TRefHttpServer::~TRefHttpServer()
{
    Stop();
}

int TRefHttpServer::Start(const QString &host, int port)
{
    Stop();
    std::lock_guard lock(FLock);
    auto server = std::make_unique<httplib::Server>();
    server->set_keep_alive_max_count(1000);
    // A kept-alive connection holds its thread until it idles out, and the
    // library's default pool has one thread per core: a fleet of desktops
    // beyond that waited in line for whole updates of the others. Requests
    // are handled one at a time anyway; the threads mostly wait on sockets.
    server->new_task_queue = [] { return new httplib::ThreadPool(MaxConnections); };
    // Idle connections are watched in rounds of this length, and Stop waits
    // for the round to end.
    server->set_keep_alive_timeout(FIdleSeconds);
    // Headers and body go out in separate writes: with Nagle's algorithm on,
    // every small answer waited for the client's delayed acknowledgement
    // (40 ms on Linux), which made a file of a few bytes cost 45 ms.
    server->set_tcp_nodelay(true);
    server->set_socket_options(ExclusivePortOptions);
    server->Post(".*", [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); });
    int bound = port;
    if (port == 0)
        bound = server->bind_to_any_port(host.toStdString());
    else if (!server->bind_to_port(host.toStdString(), port))
        bound = -1;
    if (bound <= 0)
        throw std::runtime_error("refserver: cannot listen on " + host.toStdString() + ":" + std::to_string(port));
    FHost = host;
    FPort = bound;
    FServer = std::move(server);
    FListening = FServer.get();
    FLoopEnded = false;
    FThread = std::thread([this, s = FServer.get()] {
        s->listen_after_bind();
        FLoopEnded = true;
    });
    // Running from here on, as IsRunning tells (unless the loop failed).
    while (!FServer->is_running() && !FLoopEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

void TRefHttpServer::Stop()
{
    std::lock_guard lock(FLock);
    if (FServer) {
        // stop() does nothing until the listening loop has begun, and a
        // thread that has not been scheduled yet would then listen for ever
        // and the join below never return: wait for the loop to begin, or
        // to end on its own.
        while (!FLoopEnded && !FServer->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        FServer->stop();
    }
    if (FThread.joinable())
        FThread.join();
    FListening = nullptr;
    FServer.reset();
}

void TRefHttpServer::SetRequestHook(std::function<void(const QString &method)> hook)
{
    std::lock_guard lock(FHookLock);
    FRequestHook = std::move(hook);
}

bool TRefHttpServer::IsRunning() const
{
    std::lock_guard lock(FLock);
    return FServer && FServer->is_running();
}

QString TRefHttpServer::Url() const
{
    std::lock_guard lock(FLock);
    return QStringLiteral("http://%1:%2/").arg(FHost).arg(FPort.load());
}

void TRefHttpServer::handle(const httplib::Request &req, httplib::Response &res)
{
    ++FRequests;
    QString method, task;
    handleCall(req, res, method, task);
    FAccounting.Record(req.remote_addr, method, task, req.body.size(), res.body.size());
    // A large request's document is gone by now, but the heap would keep its
    // pages for the thread that served it, and the next large request may
    // land on another thread: a server checking large folders would keep one
    // peak per thread. Small requests leave too little to be worth the walk.
    constexpr size_t LargeRequest = 1 << 20;
    if (req.body.size() + res.body.size() >= LargeRequest)
        platform::ReturnFreeMemory();
}

void TRefHttpServer::handleCall(const httplib::Request &req, httplib::Response &res, QString &method,
                                QString &task)
{
    QMap<QString, QString> params;
    QString session;
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        params = decodeForm(req.body);
        method = params.value(QStringLiteral("method"));
        session = params.value(QStringLiteral("sessionid"));
    } else {
        method = QString::fromStdString(req.get_header_value("method"));
        session = QString::fromStdString(req.get_header_value("sessionid"));
        QByteArray body(req.body.data(), qsizetype(req.body.size()));
        try {
            DecompressBytes(body);
        } catch (const std::exception &e) {
            res.status = 400;
            res.set_content(std::string("bad compressed body: ") + e.what(), "text/plain");
            return;
        }
        params.insert(QStringLiteral("task"), QString::fromUtf8(body));
    }
    task = params.value(QStringLiteral("task"));
    bool ok = false;
    const qint64 sessionId = session.toLongLong(&ok);
    if (!ok) {
        res.status = 400;
        res.set_content("sessionid is missing or not a number", "text/plain");
        return;
    }

    std::function<void(const QString &)> hook;
    {
        std::lock_guard lock(FHookLock);
        hook = FRequestHook;
    }
    if (hook)
        hook(method);

    const std::optional<TRefFault> fault = FFaults.Next(method, actionOf(params.value(QStringLiteral("task"))));
    if (fault && fault->Kind == TRefFaultKind::Vanish) {
        // Joined by the next Stop or Start; the object lives until then.
        if (httplib::Server *server = FListening.load())
            server->stop();
        cutBody(res, std::string(), true);
        return;
    }
    if (fault && fault->Kind == TRefFaultKind::Http500) {
        res.status = 500;
        res.set_content("fault injected", "text/plain");
        return;
    }
    if (fault && fault->Kind == TRefFaultKind::Delay)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->DelayMs));

    TRefAnswer answer;
    try {
        answer = FProtocol.Call(method, sessionId, params);
    } catch (const ERefBadRequest &e) {
        res.status = 400;
        res.set_content(e.what(), "text/plain");
        return;
    }
    if (fault && fault->Kind == TRefFaultKind::Malformed)
        answer = {QStringLiteral("<REFTEST broken=\"1\"><unclosed>"), false};
    if (fault && fault->Kind == TRefFaultKind::ErrorDocument)
        answer = {ErrorText(-1, fault->Text.isEmpty() ? QStringLiteral("Сбой на сервере") : fault->Text), false};

    QByteArray bytes = answer.Text.toUtf8();
    if (answer.Compress)
        CompressBytes(bytes);
    if (fault && fault->Kind == TRefFaultKind::CorruptGzip)
        bytes = QByteArrayLiteral("gzipv2\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x00not a deflate stream");
    std::string body(bytes.constData(), size_t(bytes.size()));
    if (fault && fault->Kind == TRefFaultKind::Reset) {
        cutBody(res, std::move(body), false);
        return;
    }
    const bool compressed = bytes.startsWith("gzipv2");
    res.set_content(std::move(body), compressed ? "application/octet-stream" : "text/xml; charset=utf-8");
}

} // namespace refserver
