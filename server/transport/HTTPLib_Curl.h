#pragma once
// The libcurl exchange beneath both HTTP back-ends: one easy handle, reset
// and configured for each request, that performs exactly one HTTP/1.1
// exchange (redirects are left to the request object), with TLS peer and host
// verification on and only http and https allowed. The back-ends decide what
// goes into the request and how the reply is presented.
//
// The exchange runs in a multi handle of its own (which keeps the connection
// between requests), so that its wait also watches the program's abort
// request (platform/AbortRequest.h) and its own stall clock.
#include "server/transport/HTTPClient.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

typedef void CURL;
typedef void CURLM;
struct curl_slist;

// A transport failure reported by curl: its code, the system error number
// (0 when none) and curl's text.
class EfxHttpError : public Exception {
public:
    EfxHttpError(const QString &message, int curlCode, int osErrno)
        : Exception(message), FCurlCode(curlCode), FOsErrno(osErrno) {}
    QString ClassName() const override { return QStringLiteral("EfxHttpError"); }
    int CurlCode() const { return FCurlCode; }
    int OsErrno() const { return FOsErrno; }

private:
    int FCurlCode;
    int FOsErrno;
};

// What one exchange brought back.
struct TfxCurlReply {
    int StatusCode = 0;
    QString StatusLine;   // "HTTP/1.1 404 Not Found"
    QString ReasonPhrase; // "Not Found"
    QStringList Headers;  // "Name: value", as received
    QByteArray Body;
};

// One exchange as curl takes it. The settings bound it: a transfer past
// the stall time (TfxHttpSettings::StallTimeout) fails like a silent server
// (EfxHttpError, CURLE_OPERATION_TIMEDOUT), and a body larger than
// MaxAnswerSize (after the chunked encoding, before any compression of our
// own is undone; the header lines are bounded by curl itself, to 300 KB)
// like an answer too large (EfxHttpError, CURLE_FILESIZE_EXCEEDED), while
// it arrives. A certificate that does not verify against CAFile (or the
// system store), or names another host, fails the exchange.
struct TfxCurlRequest {
    QString Method = QStringLiteral("GET");
    QString URL;
    QByteArray Body;
    QList<QByteArray> Headers; // complete lines ("Name: value")
    TfxHttpSettings Settings;
};

// The exchange for AParams, its settings included; the back-end adds its
// headers.
TfxCurlRequest CurlRequestFor(const TfxHttpRequestParams &AParams);
// The custom header lines of AParams as sent (see CustomHeaderLine).
QList<QByteArray> CustomHeaderLines(const TfxHttpRequestParams &AParams);
// Appends the request's "Content-Type" line, when it has a content type.
void AppendContentTypeLine(QList<QByteArray> &AHeaders, const TfxHttpRequestParams &AParams);

class TfxCurlEasy {
public:
    TfxCurlEasy();
    ~TfxCurlEasy();
    TfxCurlEasy(const TfxCurlEasy &) = delete;
    TfxCurlEasy &operator=(const TfxCurlEasy &) = delete;

    // Performs one exchange. Raises EfxHttpError on a transport failure;
    // any status code is a reply.
    // The abort request raises EAbort, before the exchange and during it;
    // under an abort shield the exchange runs, with at most
    // ShieldedStallSeconds of stall.
    TfxCurlReply Perform(const TfxCurlRequest &ARequest);
    // Drops the kept-alive connection: the next Perform connects anew.
    void Disconnect();

    static constexpr int ShieldedStallSeconds = 1;

private:
    struct Transfer;
    static size_t onHeader(char *data, size_t size, size_t count, void *user);
    static size_t onBody(char *data, size_t size, size_t count, void *user);
    int run(Transfer &transfer, int AStallSeconds); // a CURLcode

    CURL *FHandle = nullptr;
    CURLM *FMulti = nullptr;
};

// "Name: value" for a custom header line "name=value" (an empty value is
// sent as an empty header); empty for a line without a name.
QByteArray CustomHeaderLine(const QString &ALine);

// The response of both back-ends: status, header lines, cookies text and the
// body held in memory (the buffer shares the received bytes).
class TfxHttpResponse : public IfxHttpResponse {
public:
    TfxHttpResponse(TfxCurlReply &&AReply, QString AStatusText, QString ACookies);
    QIODevice *GetDocument() override { return &FDocument; }
    const QStringList &GetHeaders() override { return FHeaders; }
    QString GetCookies() override { return FCookies; }
    int GetStatusCode() override { return FStatusCode; }
    QString GetStatusText() override { return FStatusText; }

private:
    int FStatusCode;
    QString FStatusText;
    QStringList FHeaders;
    QString FCookies;
    QBuffer FDocument;
};
