/*
 * Turns the request parameters into header lines, lets a curl handle local to DoRequest perform
 * the exchange and wraps the reply as the response. A curl failure leaves as the same exception
 * object with its code added to the text. SameError later reads the code from that object, so
 * callers need not parse the message.
 */
#include "server/transport/HTTPLib_WinHttp.h"

#include "server/transport/HTTPLib_Curl.h"

#include <curl/curl.h>

namespace {

class TfxHttpLib : public IfxHttpLib {
public:
    void DoRequest(const TfxHttpRequestParams &AParams, IfxHttpResponsePtr &Response) override
    {
        // Cleared first, so a request that throws leaves the caller with a null response and not
        // the one from an earlier call.
        Response.reset();
        TfxCurlEasy http;

        TfxCurlRequest request = CurlRequestFor(AParams);
        request.Headers = {"Accept-Encoding: identity"};
        AppendContentTypeLine(request.Headers, AParams);
        if (!AParams.Cookies.isEmpty())
            request.Headers.append("Cookie: " + AParams.Cookies.toUtf8());
        request.Headers += CustomHeaderLines(AParams);

        TfxCurlReply reply;
        try {
            reply = http.Perform(request);
        } catch (EfxHttpError &e) {
            e.SetMessage(e.Message() + QStringLiteral("\rError code: ") + QString::number(e.CurlCode()));
            throw;
        }
        // The first cookie the server set, as the header gives it.
        const QString cookies = ListValue(reply.Headers, QStringLiteral("Set-Cookie"), QLatin1Char(':')).trimmed();
        // Copied out before the reply is moved: inside one call the order in which arguments are
        // evaluated is not fixed.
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
