#pragma once
// The HTTP transport to the application server. Every operation is one POST
// to the single server URL: a form body "method=...&sessionid=...&..." or,
// for a compressed ProcessJob, the raw task bytes with the method and session
// in headers. Response bodies are unpacked when they carry the compression
// marker and decoded as UTF-8.
//
// A server that cannot be reached gives ENError with code E_ABORT and
// "Нет соединения с сервером приложений."; a final status other than 200
// gives Exception with the status text; an answer past AnswerLimit()
// (AnswerLimit.h), on the wire or unpacked, gives EAnswerTooLarge while it
// arrives; other transport errors pass as the back-end raised them.
//
// One object serves the session's thread and the background-job threads but
// has no lock of its own: callers that send from several threads at once
// serialise their requests (the header list of the request is rewritten by
// every request). A job sent ahead (SendAhead) is exchanged on a thread of
// the transport's own while the caller goes on; every other call waits for
// that exchange first, so one request at a time is on its way.
#include "server/transport/HTTPClient.h"
#include "server/transport/HTTPParams.h"
#include "server/transport/NServerIntf.h"

#include <QThreadPool>

#include <future>
#include <memory>
#include <mutex>
#include <optional>

class TMemIniFile;

class TfxHTTPConnection : public INServerConnection {
public:
    // Settings from section HTTP of AIniFile, or from ClientParams when it
    // is null. A URL that cannot be one (empty, in quotes, not http:// or
    // https://), a Timeout that is not a number of seconds, or an https URL
    // with a CAFile that is not there, makes
    // every request raise Exception naming the file, the section, the key
    // and the value. HttpLib ("WINHTTP" selects the unpooled back-end), URL, the
    // proxy keys and CAFile (a PEM bundle of the authorities trusted for an
    // HTTPS URL instead of the system store; a relative name is taken from
    // the settings file's folder). Server certificates are always verified.
    explicit TfxHTTPConnection(const TMemIniFile *AIniFile);
    ~TfxHTTPConnection() override;

    QString GetConnectionMode() override;
    void Connect(const QString &AUserName, bool ACertLogin) override;
    void Disconnect() override;
    void SetSessionID(qint64 ASessionID) override;
    void BeforeLogout() override;
    void ProcessJob(const QString &ATask, bool ACompressed, QString &AResult) override;
    int StartJob(const QString &ATask) override;
    bool CancelJob(int AJob_ID) override;
    void GetJobStatus(int AJob_ID, QString &AData) override;
    void FetchJob(int AJob_ID, QString &AData) override;
    void GetMetadata(const QString &AProviderName, QString &AData) override;
    // Not under the abort request, whose shorter stall belongs to the
    // calling thread: the job is then sent when it is asked for.
    void SendAhead(const QString &ATask, bool ACompressed) override;
    void SettleAhead() override;

    const IfxHttpRequestPtr &HTTP() const { return FHTTP; }
    const QString &URL() const { return FURL; }
    qint64 SessionID() const { return FSessionID; }

    void SetupProxy(const QString &AProxyEnable, const QString &AProxyServer, const QString &AProxyPort,
                    const QString &AProxyAuthentication, const QString &AProxyUser,
                    const QString &AProxyPassword);

private:
    void PostParams(const QString &AMethod, const TfxHttpParams &AParams, QByteArray &AData);
    void PostRaw(const QString &AMethod, QByteArray &AData);
    // Raises the connection-lost ENError when E says the server cannot be
    // reached; otherwise returns and the caller re-raises E.
    void CheckConnectionError(const std::exception &E);
    // Raises EAnswerTooLarge when E is the back-end's refusal of an answer
    // past ALimit; otherwise returns.
    static void CheckAnswerSize(const std::exception &E, const QString &AMethod, qint64 ALimit);
    // The body, unpacked, within ALimit (EAnswerTooLarge past it).
    static void readAnswer(const IfxHttpResponsePtr &AResponse, const QString &AMethod, qint64 ALimit,
                           QByteArray &AData);
    QString postText(const QString &AMethod, const QString &AName, const QVariant &AValue);

    // Raises the settings error of a URL that cannot be one, a Timeout that
    // is not a number or a missing CAFile.
    void CheckSettings() const;

    // The answer of a "job_process", unpacked bytes.
    QByteArray jobAnswer(const QString &ATask, bool ACompressed);
    // The answer of the job sent ahead when it is ATask with ACompressed;
    // else nothing, the job sent ahead (if any) ended and dropped.
    std::optional<QByteArray> takeAhead(const QString &ATask, bool ACompressed);
    // Waits for the job sent ahead, if any, and drops its answer.
    void settleAhead();

    IfxHttpRequestPtr FHTTP;
    QString FURL;
    // The first bad setting found at creation (URL, Timeout, CAFile); every
    // call raises it.
    QString FSettingsError;
    qint64 FSessionID = 0;

    struct TAhead {
        QString Task;
        bool Compressed = false;
        std::future<QByteArray> Answer;
    };
    std::mutex FAheadLock;
    std::optional<TAhead> FAhead;
    std::unique_ptr<QThreadPool> FAheadThread; // last: it ends before the rest
};
