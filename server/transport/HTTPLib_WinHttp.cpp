#include "server/transport/HTTPLib_WinHttp.h"

#include "server/transport/HTTPLib_Curl.h"

#include <curl/curl.h>

namespace {

class TfxHttpLib : public IfxHttpLib {
public:
    void DoRequest(const TfxHttpRequestParams &AParams, IfxHttpResponsePtr &Response) override
    {
        Response.reset();
        TfxCurlEasy http;

        QList<QByteArray> headers{"Accept-Encoding: identity"};
        TfxCurlProxy proxy;
        if (!AParams.ProxyServer.isEmpty()) {
            // The proxy text is "server:port"; a port that is missing or no
            // number leaves the proxy's default port.
            proxy.Server = AParams.ProxyServer;
            bool ok = false;
            const int port = AParams.ProxyPort.trimmed().toInt(&ok);
            proxy.Port = ok && port > 0 && port < 65536 ? port : 80;
            proxy.AutoAuth = AParams.ProxyAutoAuth;
            if (!AParams.ProxyAutoAuth) {
                proxy.UserName = AParams.ProxyUserName;
                proxy.Password = AParams.ProxyPassword;
            }
        }
        if (!AParams.ContentType.isEmpty())
            headers.append("Content-Type: " + AParams.ContentType.toUtf8());
        if (!AParams.Cookies.isEmpty())
            headers.append("Cookie: " + AParams.Cookies.toUtf8());
        if (AParams.CustomHeaders) {
            for (const QString &line : *AParams.CustomHeaders) {
                const QByteArray header = CustomHeaderLine(line);
                if (!header.isEmpty())
                    headers.append(header);
            }
        }

        TfxCurlReply reply;
        try {
            reply = http.Perform(AParams.Method, AParams.URL, AParams.URLData, headers, proxy, AParams.CAFile,
                                  TfxCurlLimits{AParams.StallTimeout, AParams.MaxAnswerSize});
        } catch (EfxHttpError &e) {
            e.SetMessage(e.Message() + QStringLiteral("\rError code: ") + QString::number(e.CurlCode()));
            throw;
        }
        // The first cookie the server set, as the header gives it.
        const QString cookies = ListValue(reply.Headers, QStringLiteral("Set-Cookie"), QLatin1Char(':')).trimmed();
        QString reason = reply.ReasonPhrase;
        Response = std::make_shared<TfxHttpResponse>(std::move(reply), std::move(reason), cookies);
    }

    bool SameError(const std::exception &E, int AErrCode) override
    {
        const auto *error = dynamic_cast<const EfxHttpError *>(&E);
        if (AErrCode != HttpErrorCannotConnect || !error)
            return false;
        return error->CurlCode() == CURLE_COULDNT_CONNECT || error->CurlCode() == CURLE_COULDNT_RESOLVE_HOST
            || error->CurlCode() == CURLE_COULDNT_RESOLVE_PROXY;
    }
};

} // namespace

IfxHttpLibPtr CreateWinHttpLib()
{
    return std::make_shared<TfxHttpLib>();
}
