#include "server/transport/HTTPLib_Curl.h"

#include "platform/AbortRequest.h"
#include "platform/AbortRequest_posix.h"

#include <QFile>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <new>

namespace {

// A declared body length is believed only up to this size when reserving;
// larger bodies grow as they arrive.
constexpr qsizetype MaxReserve = 64 * 1024 * 1024;

void initCurlOnce()
{
    // Must run before any other thread uses curl; a magic static makes the
    // first caller do it, whichever thread that is.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        throw EfxHttpError(QString::fromUtf8(curl_easy_strerror(rc)), int(rc), 0);
}

class SList {
public:
    ~SList() { curl_slist_free_all(FList); }
    void Append(const QByteArray &line)
    {
        curl_slist *next = curl_slist_append(FList, line.constData());
        if (!next)
            throw std::bad_alloc();
        FList = next;
    }
    curl_slist *Get() const { return FList; }

private:
    curl_slist *FList = nullptr;
};

bool hasHeader(const QList<QByteArray> &headers, const QByteArray &name)
{
    for (const QByteArray &line : headers) {
        const qsizetype colon = line.indexOf(':');
        const qsizetype semicolon = line.indexOf(';');
        const qsizetype end = colon < 0 ? semicolon : (semicolon < 0 ? colon : std::min(colon, semicolon));
        if (end >= 0 && line.left(end).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The stall time-out of an exchange after the abort request.
int shieldedStall(int AStallSeconds)
{
    return AStallSeconds > 0 && AStallSeconds < TfxCurlEasy::ShieldedStallSeconds ? AStallSeconds
                                                                                  : TfxCurlEasy::ShieldedStallSeconds;
}

} // namespace

struct TfxCurlEasy::Transfer {
    TfxCurlReply Reply;
    bool Failed = false;
    qint64 Received = 0; // header and body bytes
    qint64 MaxBodySize = 0;
    bool TooLarge = false;
};

namespace {

[[noreturn]] void answerTooLarge(qint64 limit)
{
    throw EfxHttpError(QStringLiteral("Ответ сервера больше допустимых %1 байт и отклонён").arg(limit),
                       int(CURLE_FILESIZE_EXCEEDED), 0);
}

} // namespace

TfxCurlEasy::TfxCurlEasy()
{
    initCurlOnce();
    FHandle = curl_easy_init();
    FMulti = curl_multi_init();
    if (!FHandle || !FMulti) {
        curl_easy_cleanup(FHandle);
        curl_multi_cleanup(FMulti);
        throw EfxHttpError(QStringLiteral("curl_easy_init failed"), int(CURLE_FAILED_INIT), 0);
    }
}

TfxCurlEasy::~TfxCurlEasy()
{
    curl_multi_cleanup(FMulti);
    curl_easy_cleanup(FHandle);
}

void TfxCurlEasy::Disconnect()
{
    // The multi handle keeps the connection until it is cleaned up.
    CURLM *fresh = curl_multi_init();
    if (!fresh)
        return;
    curl_multi_cleanup(FMulti);
    FMulti = fresh;
}

int TfxCurlEasy::run(Transfer &transfer, int AStallSeconds)
{
    using Clock = std::chrono::steady_clock;
    CURLMcode added = curl_multi_add_handle(FMulti, FHandle);
    if (added != CURLM_OK)
        throw EfxHttpError(QString::fromUtf8(curl_multi_strerror(added)), int(CURLE_FAILED_INIT), 0);
    struct RemoveOnExit {
        CURLM *multi;
        CURL *handle;
        ~RemoveOnExit() { curl_multi_remove_handle(multi, handle); }
    } removeOnExit{FMulti, FHandle};

    auto lastActivity = Clock::now();
    qint64 received = 0;
    curl_off_t sent = 0;
    for (;;) {
        int running = 0;
        const CURLMcode rc = curl_multi_perform(FMulti, &running);
        if (rc != CURLM_OK)
            throw EfxHttpError(QString::fromUtf8(curl_multi_strerror(rc)), int(CURLE_RECV_ERROR), 0);
        if (!running)
            break;
        platform::CheckAbort();
        curl_off_t uploaded = 0;
        curl_easy_getinfo(FHandle, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        const auto now = Clock::now();
        if (transfer.Received != received || uploaded != sent) {
            received = transfer.Received;
            sent = uploaded;
            lastActivity = now;
        }
        // An exchange under a shield that the request overtook gets the
        // short stall too.
        const int stallSeconds = platform::AbortRequested() ? shieldedStall(AStallSeconds) : AStallSeconds;
        int waitMs = 1000;
        if (stallSeconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  lastActivity + std::chrono::seconds(stallSeconds) - now)
                                  .count();
            if (left <= 0)
                throw EfxHttpError(QStringLiteral("No data from the server for %1 seconds").arg(stallSeconds),
                                   int(CURLE_OPERATION_TIMEDOUT), 0);
            waitMs = int(std::min<qint64>(left, waitMs));
        }
        // The abort descriptor is watched until the request is made; under a
        // shield it would stay readable and turn the wait into a spin.
        curl_waitfd abort{platform::posix::AbortWakeFd(), CURL_WAIT_POLLIN, 0};
        const bool watchAbort = abort.fd >= 0 && !platform::AbortRequested();
        curl_multi_poll(FMulti, watchAbort ? &abort : nullptr, watchAbort ? 1 : 0, waitMs, nullptr);
    }
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(FMulti, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == FHandle)
            return int(message->data.result);
    return CURLE_RECV_ERROR;
}

size_t TfxCurlEasy::onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    t->Received += qint64(n);
    try {
        QByteArray line(data, qsizetype(n));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            // A new response begins (after an interim one or a proxy's 407):
            // only the last one counts.
            t->Reply.Headers.clear();
            t->Reply.Body.clear();
            t->Reply.StatusLine = QString::fromLatin1(line);
            const QList<QByteArray> parts = line.split(' ');
            t->Reply.ReasonPhrase = parts.size() > 2
                ? QString::fromLatin1(line.mid(parts[0].size() + parts[1].size() + 2))
                : QString();
        } else if (!line.isEmpty()) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
                if (ok && t->MaxBodySize > 0 && length > t->MaxBodySize) {
                    t->TooLarge = true;
                    return 0;
                }
                if (ok && length > 0)
                    t->Reply.Body.reserve(qsizetype(std::min<qint64>(length, MaxReserve)));
            }
            t->Reply.Headers.append(QString::fromLatin1(line));
        }
    } catch (...) {
        t->Failed = true;
        return 0;
    }
    return n;
}

size_t TfxCurlEasy::onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    t->Received += qint64(n);
    if (t->MaxBodySize > 0 && t->Reply.Body.size() + qint64(n) > t->MaxBodySize) {
        t->TooLarge = true;
        return 0;
    }
    try {
        t->Reply.Body.append(data, qsizetype(n));
    } catch (...) {
        t->Failed = true;
        return 0;
    }
    return n;
}

namespace {

// What every exchange sets: one HTTP/1.1 exchange, TLS verified, bounded by
// the stall clock and the body limit.
void setTransferOptions(CURL *h, const TfxCurlRequest &ARequest, int AStallSeconds, char *AErrorText)
{
    curl_easy_setopt(h, CURLOPT_URL, ARequest.URL.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // A server-sent Location must never make us read a local file or speak
    // another protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = QFile::encodeName(ARequest.Settings.CAFile);
    if (!caFile.isEmpty()) {
        // The configured bundle replaces the system store, folder included:
        // a deployment that names its authority trusts that one alone.
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char *>(nullptr));
    }
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, AErrorText);
    // A server that stops answering must not hold the update forever; the
    // rest of the stall clock is run's (curl's own low-speed check averages
    // over five seconds, so it fires seconds late).
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(AStallSeconds));
    // A trickle holds the run as long as silence would: fewer than
    // MinBytesPerSecond for the whole stall time fails the same way.
    if (AStallSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, TfxHttpSettings::MinBytesPerSecond);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(AStallSeconds));
    }
    if (ARequest.Settings.MaxAnswerSize > 0)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(ARequest.Settings.MaxAnswerSize));
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

// The proxy is exactly what the settings say: an empty server also
// overrides proxies named by the environment.
void setProxy(CURL *h, const TfxHttpSettings &AProxy)
{
    const QByteArray proxy = AProxy.ProxyServer.toUtf8();
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
    if (proxy.isEmpty())
        return;
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    bool ok = false;
    const int port = AProxy.ProxyPort.trimmed().toInt(&ok);
    curl_easy_setopt(h, CURLOPT_PROXYPORT, long(ok && port > 0 && port < 65536 ? port : 80));
    if (AProxy.ProxyAutoAuth) {
        // Integrated logon: the user's own Kerberos/NTLM credentials.
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, long(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
        curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, ":");
    } else if (!AProxy.ProxyUserName.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, AProxy.ProxyUserName.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, AProxy.ProxyPassword.toUtf8().constData());
    }
}

// AHeaders must outlive the exchange: curl keeps the list, not a copy.
void setHeaders(CURL *h, const QList<QByteArray> &ALines, SList &AHeaders)
{
    for (const QByteArray &line : ALines)
        AHeaders.Append(line);
    // curl would add these on its own; a request carries only what it was given.
    if (!hasHeader(ALines, "Content-Type"))
        AHeaders.Append("Content-Type:");
    AHeaders.Append("Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, AHeaders.Get());
}

// ABody must outlive the exchange: curl sends it from where it lies.
void setBody(CURL *h, const QString &AMethod, const QByteArray &ABody)
{
    const QByteArray method = AMethod.toUpper().toLatin1();
    if (method == "GET" && ABody.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, ABody.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(ABody.size()));
        if (method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
    }
}

[[noreturn]] void transportError(CURL *h, CURLcode rc, const char *AErrorText)
{
    long osErrno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    const QString text = AErrorText[0] ? QString::fromUtf8(AErrorText) : QString::fromUtf8(curl_easy_strerror(rc));
    throw EfxHttpError(text, int(rc), int(osErrno));
}

} // namespace

TfxCurlReply TfxCurlEasy::Perform(const TfxCurlRequest &ARequest)
{
    int stallSeconds = ARequest.Settings.StallTimeout;
    platform::CheckAbort();
    // What runs after the abort request (the closing of the session) may not
    // hold the end of the program.
    if (platform::AbortRequested())
        stallSeconds = shieldedStall(stallSeconds);
    CURL *h = FHandle;
    // Reset keeps the connection cache, so a pooled handle stays alive. It
    // runs again on the way out, so the handle keeps no pointer into this
    // call's buffers.
    curl_easy_reset(h);
    struct ResetOnExit {
        CURL *handle;
        ~ResetOnExit() { curl_easy_reset(handle); }
    } resetOnExit{h};

    Transfer transfer;
    transfer.MaxBodySize = ARequest.Settings.MaxAnswerSize;
    char errorText[CURL_ERROR_SIZE] = {0};
    setTransferOptions(h, ARequest, stallSeconds, errorText);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TfxCurlEasy::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TfxCurlEasy::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    setProxy(h, ARequest.Settings);
    SList headers;
    setHeaders(h, ARequest.Headers, headers);
    setBody(h, ARequest.Method, ARequest.Body);

    const CURLcode rc = CURLcode(run(transfer, stallSeconds));
    if (transfer.Failed)
        throw std::bad_alloc();
    if (transfer.TooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        answerTooLarge(ARequest.Settings.MaxAnswerSize);
    if (rc != CURLE_OK)
        transportError(h, rc, errorText);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    transfer.Reply.StatusCode = int(status);
    return std::move(transfer.Reply);
}

TfxCurlRequest CurlRequestFor(const TfxHttpRequestParams &AParams)
{
    TfxCurlRequest request;
    request.Method = AParams.Method.toUpper();
    request.URL = AParams.URL;
    request.Body = AParams.URLData;
    request.Settings = AParams.Settings;
    return request;
}

QList<QByteArray> CustomHeaderLines(const TfxHttpRequestParams &AParams)
{
    QList<QByteArray> lines;
    if (!AParams.CustomHeaders)
        return lines;
    for (const QString &line : *AParams.CustomHeaders) {
        const QByteArray header = CustomHeaderLine(line);
        if (!header.isEmpty())
            lines.append(header);
    }
    return lines;
}

void AppendContentTypeLine(QList<QByteArray> &AHeaders, const TfxHttpRequestParams &AParams)
{
    if (!AParams.ContentType.isEmpty())
        AHeaders.append("Content-Type: " + AParams.ContentType.toUtf8());
}

QByteArray CustomHeaderLine(const QString &ALine)
{
    const qsizetype eq = ALine.indexOf(QLatin1Char('='));
    const QString name = (eq < 0 ? ALine : ALine.left(eq)).trimmed();
    if (name.isEmpty())
        return QByteArray();
    const QString value = eq < 0 ? QString() : ALine.mid(eq + 1).trimmed();
    // curl drops "Name:" but sends "Name;" as an empty header.
    if (value.isEmpty())
        return name.toLatin1() + ';';
    return name.toLatin1() + ": " + value.toUtf8();
}

TfxHttpResponse::TfxHttpResponse(TfxCurlReply &&AReply, QString AStatusText, QString ACookies)
    : FStatusCode(AReply.StatusCode), FStatusText(std::move(AStatusText)), FHeaders(std::move(AReply.Headers)),
      FCookies(std::move(ACookies))
{
    FDocument.setData(AReply.Body);
    AReply.Body = QByteArray(); // the buffer is now the only holder
    FDocument.open(QIODevice::ReadOnly);
}
