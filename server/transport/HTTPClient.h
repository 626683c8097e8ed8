#pragma once
// A small HTTP client with two interchangeable back-ends. Callers hold one
// request object (IfxHttpRequest) that keeps the proxy settings, an optional
// content type and extra headers, offers GET and POST in a few shapes and
// follows redirects itself; every exchange goes through an IfxHttpLib
// back-end (CreateIndyHttpLib: pooled connections kept alive;
// CreateWinHttpLib: a fresh connection per request). Calls are synchronous:
// they return when the whole body has arrived.
//
// Transport failures surface as the back-end's exceptions (EfxHttpError);
// the layer does not translate them, SameError classifies them. A final
// status other than 200 is no error here: the Boolean operations return
// false with the response still handed back.
#include "base/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;

// What the connection settings decide for every exchange of a request
// object; the back-ends hand it to the exchange whole.
struct TfxHttpSettings {
    QString ProxyServer; // empty: no proxy at all
    QString ProxyPort;   // empty, or not a port number: 80
    bool ProxyAutoAuth = false; // integrated logon instead of the credentials below
    QString ProxyUserName;
    QString ProxyPassword;
    // PEM bundle of the certificate authorities trusted for HTTPS (native
    // path); empty: the system store. The server's certificate and host name
    // are always verified.
    QString CAFile;
    // Seconds an exchange may go without receiving a byte before it fails
    // (and a connection may take to open); 0: no limit.
    // A transfer slower than MinBytesPerSecond for that long fails the same
    // way.
    int StallTimeout = DefaultStallTimeout;
    static constexpr int DefaultStallTimeout = 300;
    static constexpr long MinBytesPerSecond = 1024;
    // The largest response body taken, refused while it arrives; 0: no limit.
    qint64 MaxAnswerSize = 0;
};

// One request as handed to a back-end.
struct TfxHttpRequestParams {
    QString Method; // "GET" or "POST"
    QString URL;
    QByteArray URLData; // the body; empty for GET
    QString ContentType; // empty: no Content-Type header
    QString Cookies;     // "name=value" pairs separated by ";"
    const QStringList *CustomHeaders = nullptr; // "name=value" lines; not owned
    TfxHttpSettings Settings;
    static constexpr int DefaultStallTimeout = TfxHttpSettings::DefaultStallTimeout;
};

TfxHttpRequestParams InitRequestParams(const QString &AMethod, const QString &AURL);

class IfxHttpResponse {
public:
    virtual ~IfxHttpResponse() = default;
    // The body, owned by the response; readers seek to 0 first.
    virtual QIODevice *GetDocument() = 0;
    // Raw header lines "Name: value"; look them up with ListValue(..., ':').
    virtual const QStringList &GetHeaders() = 0;
    virtual QString GetCookies() = 0;
    virtual int GetStatusCode() = 0;
    virtual QString GetStatusText() = 0;
};
using IfxHttpResponsePtr = std::shared_ptr<IfxHttpResponse>;

class IfxHttpLib {
public:
    virtual ~IfxHttpLib() = default;
    // One exchange; redirects are never followed here.
    virtual void DoRequest(const TfxHttpRequestParams &AParams, IfxHttpResponsePtr &Response) = 0;
    // Whether E, raised by this back-end, belongs to the error class
    // AErrCode. The only class is 901: the server cannot be reached.
    virtual bool SameError(const std::exception &E, int AErrCode) = 0;
};
using IfxHttpLibPtr = std::shared_ptr<IfxHttpLib>;

// The error class of SameError for "the server cannot be reached".
constexpr int HttpErrorCannotConnect = 901;

class IfxHttpRequest {
public:
    virtual ~IfxHttpRequest() = default;
    virtual QString GetProxyServer() = 0;
    virtual void SetProxyServer(const QString &AValue) = 0;
    virtual QString GetProxyPort() = 0;
    virtual void SetProxyPort(const QString &AValue) = 0;
    virtual bool GetProxyAutoAuth() = 0;
    virtual void SetProxyAutoAuth(bool AValue) = 0;
    virtual QString GetProxyUserName() = 0;
    virtual void SetProxyUserName(const QString &AValue) = 0;
    virtual QString GetProxyPassword() = 0;
    virtual void SetProxyPassword(const QString &AValue) = 0;
    // Trusted authorities for HTTPS, see TfxHttpSettings::CAFile.
    virtual QString GetCAFile() = 0;
    virtual void SetCAFile(const QString &AValue) = 0;
    // See TfxHttpSettings::StallTimeout.
    virtual int GetStallTimeout() = 0;
    virtual void SetStallTimeout(int ASeconds) = 0;
    // See TfxHttpSettings::MaxAnswerSize.
    virtual qint64 GetMaxAnswerSize() = 0;
    virtual void SetMaxAnswerSize(qint64 ABytes) = 0;
    // When not empty, replaces the content type of every request.
    virtual QString GetContentType() = 0;
    virtual void SetContentType(const QString &AValue) = 0;
    // Extra headers, "name=value" per line; callers fill the list directly.
    virtual QStringList &GetCustomHeaders() = 0;
    // Every setting above that is not a header, as each request takes it.
    virtual TfxHttpSettings &Settings() = 0;

    // True when the final status is exactly 200. Out parameters are cleared
    // on entry.
    virtual bool Get(const QString &AURL, const QString &ACookies, IfxHttpResponsePtr &Response) = 0;
    virtual bool GetText(const QString &AURL, const QString &ACookies, QString &AText) = 0;
    virtual bool GetText(const QString &AURL, QString &AText) = 0;
    virtual bool GetFile(const QString &AURL, const QString &AFileName) = 0;
    // Raw bytes as "application/octet-stream".
    virtual bool PostData(const QString &AURL, const QByteArray &AData, IfxHttpResponsePtr &Response,
                          const QString &ACookies) = 0;
    // AText as UTF-8, "application/x-www-form-urlencoded;charset=utf-8".
    virtual bool PostForm(const QString &AURL, const QString &AText, IfxHttpResponsePtr &Response,
                          const QString &ACookies) = 0;
    virtual bool PostFormText(const QString &AURL, const QString &AText, QString &ACookies,
                              QString &AResult) = 0;
    virtual bool PostFormText(const QString &AURL, const QString &AText, QString &AResult) = 0;
    virtual bool SameError(const std::exception &E, int AErrCode) = 0;
    // Takes the proxy of the user's Internet settings, when there is one.
    virtual bool UseSystemProxy() = 0;
};
using IfxHttpRequestPtr = std::shared_ptr<IfxHttpRequest>;

IfxHttpRequestPtr CreateHttpRequest(IfxHttpLibPtr ALib);

// A redirect that would leave HTTPS for another scheme: refused before
// anything is sent to the new address.
UPDATER_EXCEPTION(EfxRedirectRefused, Exception)
// Raises EfxRedirectRefused, naming both addresses, when AFrom is an https
// URL and ATo is not.
void CheckRedirect(const QString &AFrom, const QString &ATo);

// The proxy of the user's Internet settings: the registry value "ProxyServer"
// of HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings, else
// the https_proxy / http_proxy environment variables. "host:port" is split at
// the first colon, both parts trimmed. False when no server is found.
bool ReadSystemProxy(QString &AServer, QString &APort);

// The value of the first line of AList whose name (the text before the first
// separator) equals AName without regard to case; empty when none. The value
// is returned as it stands, blanks included.
QString ListValue(const QStringList &AList, const QString &AName, QChar ASeparator);
// Replaces the value of AName, or appends "name<sep>value".
void SetListValue(QStringList &AList, const QString &AName, const QString &AValue, QChar ASeparator);
