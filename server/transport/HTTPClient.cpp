/*
 * Builds HTTP requests on top of a back-end that performs the single exchange. A request object
 * keeps proxy, certificate, timeout and size settings, a content type and extra headers from one
 * call to the next; the GET and POST methods prepare parameters and all pass through SendRequest,
 * which adds those settings and follows redirects. The text and file variants then consume the
 * response's document when the status is 200. Besides that, the code finds the system proxy, first
 * in the registry and then in environment variables, and reads and edits name-value lines such as
 * headers.
 */
#include "server/transport/HTTPClient.h"

#include "common/Log.h"
#include "platform/Registry.h"

#include <QIODevice>
#include <QUrl>

namespace {

// Counts the first request as well, so at most four redirects are followed.
constexpr int MaxRequests = 5;

const QString FormContentType = QStringLiteral("application/x-www-form-urlencoded;charset=utf-8");
const QString OctetContentType = QStringLiteral("application/octet-stream");

// The setters take effect at the next request, since SendRequest copies the settings when it
// starts.
class TfxHttpRequest : public IfxHttpRequest {
public:
    explicit TfxHttpRequest(IfxHttpLibPtr ALib) : FLib(std::move(ALib)) {}

    QString GetProxyServer() override { return FSettings.ProxyServer; }
    void SetProxyServer(const QString &AValue) override { FSettings.ProxyServer = AValue; }
    QString GetProxyPort() override { return FSettings.ProxyPort; }
    void SetProxyPort(const QString &AValue) override { FSettings.ProxyPort = AValue; }
    bool GetProxyAutoAuth() override { return FSettings.ProxyAutoAuth; }
    void SetProxyAutoAuth(bool AValue) override { FSettings.ProxyAutoAuth = AValue; }
    QString GetProxyUserName() override { return FSettings.ProxyUserName; }
    void SetProxyUserName(const QString &AValue) override { FSettings.ProxyUserName = AValue; }
    QString GetProxyPassword() override { return FSettings.ProxyPassword; }
    void SetProxyPassword(const QString &AValue) override { FSettings.ProxyPassword = AValue; }
    QString GetCAFile() override { return FSettings.CAFile; }
    void SetCAFile(const QString &AValue) override { FSettings.CAFile = AValue; }
    int GetStallTimeout() override { return FSettings.StallTimeout; }
    void SetStallTimeout(int ASeconds) override { FSettings.StallTimeout = ASeconds; }
    qint64 GetMaxAnswerSize() override { return FSettings.MaxAnswerSize; }
    void SetMaxAnswerSize(qint64 ABytes) override { FSettings.MaxAnswerSize = ABytes; }
    QString GetContentType() override { return FContentType; }
    void SetContentType(const QString &AValue) override { FContentType = AValue; }
    // Hands out the list itself, not a copy: lines added through the reference go with later
    // requests until they are removed.
    QStringList &GetCustomHeaders() override { return FCustomHeaders; }
    TfxHttpSettings &Settings() override { return FSettings; }

    bool Get(const QString &AURL, const QString &ACookies, IfxHttpResponsePtr &Response) override
    {
        // Cleared first, so that if the back-end raises, the caller is not left with the response
        // of an earlier request. A false result still comes with a response, from which the status
        // can be read.
        Response.reset();
        TfxHttpRequestParams params = InitRequestParams(QStringLiteral("GET"), AURL);
        params.Cookies = ACookies;
        return SendRequest(params, Response);
    }

    // False leaves the text empty and drops the response, so a caller that needs the status of a
    // refused request should use Get.
    bool GetText(const QString &AURL, const QString &ACookies, QString &AText) override
    {
        AText.clear();
        IfxHttpResponsePtr response;
        if (!Get(AURL, ACookies, response))
            return false;
        AText = ReadStreamText(response->GetDocument());
        return true;
    }

    bool GetText(const QString &AURL, QString &AText) override { return GetText(AURL, QString(), AText); }

    bool GetFile(const QString &AURL, const QString &AFileName) override
    {
        IfxHttpResponsePtr response;
        if (!Get(AURL, QString(), response))
            return false;
        // Reached after a 200 status, so an error page from the server does not overwrite an
        // existing file.
        SaveStreamToFile(response->GetDocument(), AFileName);
        return true;
    }

    bool PostData(const QString &AURL, const QByteArray &AData, IfxHttpResponsePtr &Response,
                  const QString &ACookies) override
    {
        Response.reset();
        TfxHttpRequestParams params = InitRequestParams(QStringLiteral("POST"), AURL);
        params.URLData = AData;
        // A default for binary data; a content type set on the object replaces it in SendRequest,
        // as it does for PostForm.
        params.ContentType = OctetContentType;
        params.Cookies = ACookies;
        return SendRequest(params, Response);
    }

    bool PostForm(const QString &AURL, const QString &AText, IfxHttpResponsePtr &Response,
                  const QString &ACookies) override
    {
        Response.reset();
        TfxHttpRequestParams params = InitRequestParams(QStringLiteral("POST"), AURL);
        params.URLData = AText.toUtf8();
        params.ContentType = FormContentType;
        params.Cookies = ACookies;
        return SendRequest(params, Response);
    }

    bool PostFormText(const QString &AURL, const QString &AText, QString &ACookies, QString &AResult) override
    {
        ACookies.clear();
        AResult.clear();
        IfxHttpResponsePtr response;
        // The form is sent without cookies; ACookies is purely an output and stays empty unless
        // the status is 200.
        if (!PostForm(AURL, AText, response, QString()))
            return false;
        AResult = ReadStreamText(response->GetDocument());
        ACookies = response->GetCookies();
        return true;
    }

    bool PostFormText(const QString &AURL, const QString &AText, QString &AResult) override
    {
        QString cookies;
        return PostFormText(AURL, AText, cookies, AResult);
    }

    bool SameError(const std::exception &E, int AErrCode) override { return FLib->SameError(E, AErrCode); }

    bool UseSystemProxy() override
    {
        QString server, port;
        if (!ReadSystemProxy(server, port))
            return false;
        // Replaces server and port alone: automatic authentication, user name and password keep
        // their values. When no proxy is found, nothing changes.
        FSettings.ProxyServer = server;
        FSettings.ProxyPort = port;
        return true;
    }

private:
    // One logical request: the back-end's exchange, repeated on 301/302 for
    // at most five requests in all, with method, body, cookies and headers
    // unchanged. True when the final status is exactly 200.
    bool SendRequest(const TfxHttpRequestParams &AParams, IfxHttpResponsePtr &Response)
    {
        // A working copy, because its URL moves along with the redirects. The settings are copied
        // into it once for the whole chain, whereas the headers are passed as a pointer to this
        // object's list.
        TfxHttpRequestParams params = AParams;
        params.Settings = FSettings;
        if (!FContentType.isEmpty())
            params.ContentType = FContentType;
        params.CustomHeaders = &FCustomHeaders;

        for (int i = 0; i < MaxRequests; ++i) {
            FLib->DoRequest(params, Response);
            const int status = Response->GetStatusCode();
            // The fifth answer is handed back even if it is another redirect, and the method then
            // returns false.
            if ((status != 301 && status != 302) || i == MaxRequests - 1)
                break;
            const QString location = ListValue(Response->GetHeaders(), QStringLiteral("Location"), QLatin1Char(':')).trimmed();
            if (location.isEmpty())
                break; // nowhere to go: the redirect itself is the answer
            // A relative reference is resolved against the URL just requested.
            const QString next = QUrl(params.URL).resolved(QUrl(location)).toString(QUrl::FullyEncoded);
            CheckRedirect(params.URL, next);
            params.URL = next;
        }
        // Other success codes, 204 for instance, count as false too.
        return Response->GetStatusCode() == 200;
    }

    IfxHttpLibPtr FLib;
    TfxHttpSettings FSettings;
    QString FContentType;
    QStringList FCustomHeaders;
};

} // namespace

// Refuses just the step from https to another scheme; a request that began with http may go
// anywhere. SendRequest asks at each hop, so a chain https, https, http stops at its second
// redirect.
void CheckRedirect(const QString &AFrom, const QString &ATo)
{
    // The session id, the login digest and the files would travel in the
    // clear, and the certificate check would be gone.
    if (QUrl(AFrom).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && QUrl(ATo).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        throw EfxRedirectRefused(QStringLiteral("Сервер %1 перенаправил запрос на адрес без защиты HTTPS %2; "
                                                "перенаправление отклонено")
                                     .arg(AFrom, ATo));
}

namespace {

// "host:port" split at the first colon, both parts trimmed.
void splitHostPort(const QString &AText, QString &AServer, QString &APort)
{
    // "proxy:3128" gives "proxy" and "3128"; text without a colon is all server, with an empty
    // port.
    const qsizetype colon = AText.indexOf(QLatin1Char(':'));
    AServer = (colon < 0 ? AText : AText.left(colon)).trimmed();
    APort = colon < 0 ? QString() : AText.mid(colon + 1).trimmed();
}

bool readRegistryProxy(QString &AServer, QString &APort)
{
    // An exception while reading counts as having no registry proxy, so the search can go on with
    // the environment.
    try {
        platform::TRegistry reg(platform::KEY_READ);
        reg.SetRootKey(platform::RegHive::CurrentUser);
        if (!reg.OpenKeyReadOnly(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings")))
            return false;
        if (!reg.ValueExists(QStringLiteral("ProxyServer")))
            return false;
        splitHostPort(reg.ReadString(QStringLiteral("ProxyServer")), AServer, APort);
    } catch (const std::exception &) {
        AServer.clear();
        APort.clear();
        return false;
    }
    return !AServer.isEmpty();
}

// The proxy a Linux user sets for programs: a URL or a bare host:port.
bool readEnvironmentProxy(QString &AServer, QString &APort)
{
    // Tried in this order; a variable that is empty or yields no host gives way to the next.
    for (const char *name : {"https_proxy", "HTTPS_PROXY", "http_proxy"}) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (value.isEmpty())
            continue;
        if (value.contains(QLatin1String("://"))) {
            const QUrl url(value);
            AServer = url.host();
            APort = url.port() > 0 ? QString::number(url.port()) : QString();
        } else {
            // Drops a path after a bare address: "proxy:3128/" is split as "proxy:3128".
            splitHostPort(value.section(QLatin1Char('/'), 0, 0), AServer, APort);
        }
        if (!AServer.isEmpty())
            return true;
    }
    return false;
}

} // namespace

// Sets method and URL only; body, content type and cookies are the caller's to add, settings and
// headers come in SendRequest.
TfxHttpRequestParams InitRequestParams(const QString &AMethod, const QString &AURL)
{
    TfxHttpRequestParams params;
    params.Method = AMethod;
    params.URL = AURL;
    return params;
}

IfxHttpRequestPtr CreateHttpRequest(IfxHttpLibPtr ALib)
{
    return std::make_shared<TfxHttpRequest>(std::move(ALib));
}

bool ReadSystemProxy(QString &AServer, QString &APort)
{
    AServer.clear();
    APort.clear();
    if (readRegistryProxy(AServer, APort))
        return true;
    // Needed because a failed registry search can leave a port behind: ":8080" yields an empty
    // server with port "8080".
    AServer.clear();
    APort.clear();
    return readEnvironmentProxy(AServer, APort);
}

// Returns what follows the separator in the first line whose name matches, ignoring letter case;
// blanks around the name are not skipped and those before the value are kept. A missing name and
// an empty value both give an empty string.
QString ListValue(const QStringList &AList, const QString &AName, QChar ASeparator)
{
    for (const QString &line : AList) {
        const qsizetype sep = line.indexOf(ASeparator);
        if (sep >= 0 && QStringView(line).left(sep).compare(AName, Qt::CaseInsensitive) == 0)
            return line.mid(sep + 1);
    }
    return QString();
}

// Rewrites the first matching line in place, with the name spelled as given here; later duplicates
// stay. Without a match the line is appended. No blank is put after the separator.
void SetListValue(QStringList &AList, const QString &AName, const QString &AValue, QChar ASeparator)
{
    for (QString &line : AList) {
        const qsizetype sep = line.indexOf(ASeparator);
        if (sep >= 0 && QStringView(line).left(sep).compare(AName, Qt::CaseInsensitive) == 0) {
            line = AName + ASeparator + AValue;
            return;
        }
    }
    AList.append(AName + ASeparator + AValue);
}
