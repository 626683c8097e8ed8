#include "server/transport/HTTPLib_Indy.h"

#include "server/transport/HTTPLib_Curl.h"

#include <QRegularExpression>

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

// Cookies as a store: the ones sent, then those the server set, by name.
class CookieStore {
public:
    explicit CookieStore(const QString &ACookies)
    {
        static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
        for (const QString &cookie : ACookies.split(separators, Qt::SkipEmptyParts))
            Put(cookie);
    }
    void Put(const QString &ACookie)
    {
        const QString name = ACookie.section(QLatin1Char('='), 0, 0);
        for (QString &c : FCookies) {
            if (c.section(QLatin1Char('='), 0, 0) == name) {
                c = ACookie;
                return;
            }
        }
        FCookies.append(ACookie);
    }
    void TakeFromHeaders(const QStringList &AHeaders)
    {
        for (const QString &line : AHeaders) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon <= 0 || line.left(colon).trimmed().compare(QLatin1String("Set-Cookie"), Qt::CaseInsensitive) != 0)
                continue;
            const QString cookie = line.mid(colon + 1).section(QLatin1Char(';'), 0, 0).trimmed();
            if (cookie.contains(QLatin1Char('=')))
                Put(cookie);
        }
    }
    QString Text() const { return FCookies.join(QStringLiteral("; ")); }
    bool IsEmpty() const { return FCookies.isEmpty(); }

private:
    QStringList FCookies;
};

// One pooled connection. Its proxy port persists from one request to the
// next, as a reused client's would.
class TfxHttpConnection {
public:
    bool RequestState() const { return FRequestState.load(); }
    void MarkBusy() { FRequestState.store(true); }
    void DoRequest(const TfxHttpRequestParams &AParams, IfxHttpResponsePtr &Response);

private:
    TfxCurlEasy FHttp;
    QString FProxyPort; // kept while the settings give none; empty: 80
    std::atomic<bool> FRequestState{false};
};

void TfxHttpConnection::DoRequest(const TfxHttpRequestParams &AParams, IfxHttpResponsePtr &Response)
{
    Response.reset();
    FRequestState.store(true);
    struct Release {
        std::atomic<bool> &state;
        ~Release() { state.store(false); }
    } release{FRequestState};

    TfxCurlRequest request = CurlRequestFor(AParams);
    QString &proxyPort = request.Settings.ProxyPort;
    if (!request.Settings.ProxyServer.isEmpty()) {
        if (proxyPort.isEmpty())
            proxyPort = FProxyPort;
        else
            FProxyPort = proxyPort;
    }
    request.Headers = CustomHeaderLines(AParams);
    AppendContentTypeLine(request.Headers, AParams);
    request.Headers.append("Accept: */*");
    CookieStore cookies(AParams.Cookies);
    if (!cookies.IsEmpty())
        request.Headers.append("Cookie: " + cookies.Text().toUtf8());

    try {
        const QString method = AParams.Method.toUpper();
        if (method == QLatin1String("GET")) {
            if (!AParams.URLData.isEmpty())
                throw Exception(QStringLiteral("not impemented"));
        } else if (method != QLatin1String("POST")) {
            throw Exception(QStringLiteral("HTTP (INDY): invalid request method \"%1\"").arg(AParams.Method));
        }
        TfxCurlReply reply = FHttp.Perform(request);
        cookies.TakeFromHeaders(reply.Headers);
        QString statusLine = reply.StatusLine;
        Response = std::make_shared<TfxHttpResponse>(std::move(reply), std::move(statusLine), cookies.Text());
    } catch (...) {
        FHttp.Disconnect();
        throw;
    }
}

class TfxHttpLib : public IfxHttpLib {
public:
    ~TfxHttpLib() override
    {
        std::lock_guard lock(FLock);
        while (!FConnections.empty())
            FConnections.pop_back();
    }

    void DoRequest(const TfxHttpRequestParams &AParams, IfxHttpResponsePtr &Response) override
    {
        TfxHttpConnection *connection = nullptr;
        {
            std::lock_guard lock(FLock);
            for (auto it = FConnections.rbegin(); it != FConnections.rend(); ++it) {
                if (!(*it)->RequestState()) {
                    connection = it->get();
                    break;
                }
            }
            if (!connection) {
                FConnections.push_back(std::make_unique<TfxHttpConnection>());
                connection = FConnections.back().get();
            }
            connection->MarkBusy();
        }
        connection->DoRequest(AParams, Response);
    }

    bool SameError(const std::exception &E, int AErrCode) override
    {
        const auto *error = dynamic_cast<const EfxHttpError *>(&E);
        if (AErrCode != HttpErrorCannotConnect || !error)
            return false;
        switch (error->CurlCode()) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return true;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: {
            // Only a connection that the peer reset or the system aborted.
            const std::error_condition cond = std::error_code(error->OsErrno(), std::system_category()).default_error_condition();
            return cond == std::errc::connection_reset || cond == std::errc::connection_aborted
                || cond == std::errc::connection_refused;
        }
        default:
            return false;
        }
    }

private:
    std::mutex FLock;
    std::vector<std::unique_ptr<TfxHttpConnection>> FConnections;
};

} // namespace

IfxHttpLibPtr CreateIndyHttpLib()
{
    return std::make_shared<TfxHttpLib>();
}
