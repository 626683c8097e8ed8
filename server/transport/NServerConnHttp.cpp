/*
 * Turns the server operations into POSTs through FHTTP and hands the answers back as text. The
 * constructor reads the settings and keeps the first bad one, which CheckSettings raises when a
 * request is made. PostParams and PostRaw are the two ways out; both rewrite the shared header
 * list, set the answer limit and end in readAnswer. SendAhead runs jobAnswer on a pool thread and
 * leaves its future in FAhead. Because that thread uses FHTTP and FSessionID without a lock, calls
 * that send or change the session empty FAhead first.
 */
#include "server/transport/NServerConnHttp.h"

#include "common/Log.h"
#include "common/MemIniFile.h"
#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "common/TextEncoding.h"
#include "common/VarsInit.h"
#include "platform/AbortRequest.h"
#include "platform/FileSystem.h"
#include "server/transport/AnswerLimit.h"
#include "server/transport/ClientIniParams.h"
#include "server/transport/Compression.h"
#include "server/transport/HTTPLib_Curl.h"
#include "server/transport/HTTPLib_Indy.h"
#include "server/transport/HTTPLib_WinHttp.h"

#include <QFileInfo>
#include <QIODevice>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>

namespace {

// The CA bundle named by the settings, as a native path: a relative name is
// taken from the folder of the settings file that gave it.
QString caFilePath(const QString &AValue, const QString &ASettingsFile)
{
    // For example, "certs/ca.pem" named in "C:\app\client.ini" becomes "C:\app\certs/ca.pem"
    // before NativePath. A name that starts with a slash or has a colon second counts as rooted
    // and skips the folder.
    const QString value = AValue.trimmed();
    if (value.isEmpty())
        return QString();
    const bool rooted = value.startsWith(QLatin1Char('\\')) || value.startsWith(QLatin1Char('/'))
        || (value.size() >= 2 && value[1] == QLatin1Char(':'));
    // The later of the two separators ends the folder, so mixed slashes work. With neither, the
    // result is -1 and the name is used as it stands.
    const qsizetype folderEnd =
        std::max(ASettingsFile.lastIndexOf(QLatin1Char('\\')), ASettingsFile.lastIndexOf(QLatin1Char('/')));
    if (rooted || folderEnd < 0)
        return platform::FileSystem::NativePath(value);
    return platform::FileSystem::NativePath(ASettingsFile.left(folderEnd + 1) + value);
}

// Why a URL from the settings cannot be the server's address; empty when it can.
QString urlProblem(const QString &AURL)
{
    const QString value = AURL.trimmed();
    if (value.isEmpty())
        return QStringLiteral("адрес не задан");
    // Tested before the parse, so that a quoted address gets a message of its own and not the
    // general one about the expected form.
    if (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
        return QStringLiteral("адрес в кавычках");
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QStringLiteral("ожидается адрес вида http://сервер:порт/");
    return QString();
}

QString messageOf(const std::exception &E)
{
    // Exception carries its text as a QString; other exceptions offer just what(), which is read
    // as UTF-8.
    if (const auto *e = dynamic_cast<const Exception *>(&E))
        return e->Message();
    return QString::fromUtf8(E.what());
}

} // namespace

TfxHTTPConnection::TfxHTTPConnection(const TMemIniFile *AIniFile)
{
    const auto key = [AIniFile](const QString &name) {
        return AIniFile ? AIniFile->ReadString(QStringLiteral("HTTP"), name, QString()) : GetClientParam(name);
    };
    QString httpLib = key(QStringLiteral("HttpLib"));
    // Case does not matter, and any name other than WINHTTP, even a misspelt one, selects the
    // pooled back-end.
    httpLib = httpLib.isEmpty() ? QStringLiteral("INDY") : httpLib.toUpper();
    FHTTP = CreateHttpRequest(httpLib == QLatin1String("WINHTTP") ? CreateWinHttpLib() : CreateIndyHttpLib());
    FURL = key(QStringLiteral("URL"));
    const QString settingsFile = AIniFile ? AIniFile->FileName() : Vars().IniFileName;
    const QString problem = urlProblem(FURL);
    // Kept, not thrown, so the object can still be created with a bad URL. The checks that follow
    // set FSettingsError just when it is empty, so the first problem found is the one reported.
    if (!problem.isEmpty()) {
        const QString section = AIniFile ? QStringLiteral("HTTP") : QString();
        const QString where = AIniFile ? ClientSettingText(settingsFile, section, QStringLiteral("URL"), FURL)
                                       : DescribeClientSetting(settingsFile, section, QStringLiteral("URL"));
        FSettingsError = QStringLiteral("Неверный адрес сервера приложения (%1): %2").arg(problem, where);
    }
    const QString caFile = caFilePath(key(QStringLiteral("CAFile")), settingsFile);
    FHTTP->SetCAFile(caFile);
    // curl would only say "error setting certificate file", after the
    // connection is made, or that the server cannot be reached.
    if (FSettingsError.isEmpty() && !caFile.isEmpty() && FURL.trimmed().startsWith(QLatin1String("https:"), Qt::CaseInsensitive)
        && !QFileInfo(caFile).isFile()) {
        const QString where = AIniFile
            ? ClientSettingText(settingsFile, QStringLiteral("HTTP"), QStringLiteral("CAFile"), key(QStringLiteral("CAFile")))
            : DescribeClientSetting(settingsFile, QString(), QStringLiteral("CAFile"));
        FSettingsError = QStringLiteral("Не найден файл сертификатов %1: %2").arg(caFile, where);
    }
    const QString timeoutText = key(QStringLiteral("Timeout")).trimmed();
    bool timeoutValid = false;
    // toInt gives 0 when it fails, and 0 is also the valid setting for no limit, so the flag has
    // to tell the two apart. A negative number parses but is reported as an error like any other
    // bad text.
    const int timeout = timeoutText.toInt(&timeoutValid);
    if (timeoutValid && timeout >= 0) {
        FHTTP->SetStallTimeout(timeout);
    } else if (!timeoutText.isEmpty() && FSettingsError.isEmpty()) {
        // "30s" would otherwise silently mean the default of 300.
        const QString where = AIniFile
            ? ClientSettingText(settingsFile, QStringLiteral("HTTP"), QStringLiteral("Timeout"), key(QStringLiteral("Timeout")))
            : DescribeClientSetting(settingsFile, QString(), QStringLiteral("Timeout"));
        FSettingsError = QStringLiteral("Неверный тайм-аут (ожидается число секунд, 0 - без ограничения): %1").arg(where);
    }

    const QString proxyPort = key(QStringLiteral("ProxyPort"));
    const QString proxyAuthentication = key(QStringLiteral("ProxyAuthentication"));
    const QString proxyUser = key(QStringLiteral("ProxyUser"));
    const QString proxyPassword = key(QStringLiteral("ProxyPassword"));
    const QString proxyServer = key(QStringLiteral("ProxyServer"));
    const QString proxyEnable = key(QStringLiteral("ProxyEnable"));
    SetupProxy(proxyEnable, proxyServer, proxyPort, proxyAuthentication, proxyUser, proxyPassword);
}

TfxHTTPConnection::~TfxHTTPConnection()
{
    settleAhead();
}

void TfxHTTPConnection::SetupProxy(const QString &AProxyEnable, const QString &AProxyServer,
                                   const QString &AProxyPort, const QString &AProxyAuthentication,
                                   const QString &AProxyUser, const QString &AProxyPassword)
{
    // A blank ProxyEnable counts as on when a server is named. Any other value than TRUE, such as
    // "1", means off even with a server.
    const bool enabled = AProxyEnable.toUpper() == QLatin1String("TRUE")
        || (AProxyEnable.isEmpty() && !AProxyServer.isEmpty());
    // FHTTP keeps whatever proxy it had, so a later call with the proxy off does not remove one
    // set before.
    if (!enabled)
        return;
    if (!AProxyServer.isEmpty()) {
        FHTTP->SetProxyServer(AProxyServer);
        FHTTP->SetProxyPort(AProxyPort);
    } else {
        FHTTP->UseSystemProxy();
    }
    // User name and password are passed on just for TRUE or MANUAL; with AUTO or a blank value
    // they are ignored. Any other value leaves the authentication settings untouched.
    const QString auth = AProxyAuthentication.toUpper();
    if (auth.isEmpty() || auth == QLatin1String("AUTO")) {
        FHTTP->SetProxyAutoAuth(true);
    } else if (auth == QLatin1String("TRUE") || auth == QLatin1String("MANUAL")) {
        FHTTP->SetProxyAutoAuth(false);
        FHTTP->SetProxyUserName(AProxyUser);
        FHTTP->SetProxyPassword(AProxyPassword);
    }
}

void TfxHTTPConnection::CheckConnectionError(const std::exception &E)
{
    // The back-end decides what counts as unreachable, since it knows its own error codes. Called
    // from a catch block, this throw replaces the caught exception, whose text is kept after the
    // two line breaks.
    if (FHTTP->SameError(E, HttpErrorCannotConnect))
        throw ENError(QStringLiteral("Нет соединения с сервером приложений.") + QStringLiteral("\r\r") + messageOf(E),
                      E_ABORT);
}

void TfxHTTPConnection::CheckSettings() const
{
    if (!FSettingsError.isEmpty())
        throw Exception(FSettingsError);
}

void TfxHTTPConnection::PostParams(const QString &AMethod, const TfxHttpParams &AParams, QByteArray &AData)
{
    AData.clear();
    // PostRaw leaves its method and session entries in this shared list; they must not travel with
    // a form request.
    FHTTP->GetCustomHeaders().clear();
    TfxHttpParams params;
    // Set first, so they lead the body. AParams is added afterwards through SetParam, so an entry
    // there with either name would replace the value.
    params.SetParam(QStringLiteral("method"), AMethod);
    params.SetParam(QStringLiteral("sessionid"), QString::number(FSessionID));
    params.AddParams(AParams);

    CheckSettings();
    IfxHttpResponsePtr response;
    // Read once, so the transfer, the unpacking and the error message all work with the same
    // number.
    const qint64 limit = AnswerLimit();
    FHTTP->SetMaxAnswerSize(limit);
    try {
        // A refusal by status is thrown inside the try, so it passes the same two checks as a
        // transport error. If neither replaces it, the bare throw sends it on with its type
        // intact.
        if (!FHTTP->PostForm(FURL, params.EncodeParams(), response, QString()))
            throw Exception(response->GetStatusText());
    } catch (const std::exception &e) {
        CheckConnectionError(e);
        CheckAnswerSize(e, AMethod, limit);
        throw;
    }
    readAnswer(response, AMethod, limit, AData);
}

// AData is the request body on the way in and the answer on the way out, so unlike in PostParams
// it cannot be cleared at the start.
void TfxHTTPConnection::PostRaw(const QString &AMethod, QByteArray &AData)
{
    QStringList &headers = FHTTP->GetCustomHeaders();
    headers.clear();
    // The packed task fills the whole body, which leaves the headers as the place for the method
    // and the session.
    SetListValue(headers, QStringLiteral("method"), AMethod, QLatin1Char('='));
    SetListValue(headers, QStringLiteral("sessionid"), QString::number(FSessionID), QLatin1Char('='));

    CheckSettings();
    IfxHttpResponsePtr response;
    const qint64 limit = AnswerLimit();
    FHTTP->SetMaxAnswerSize(limit);
    try {
        if (!FHTTP->PostData(FURL, AData, response, QString()))
            throw Exception(response->GetStatusText());
    } catch (const std::exception &e) {
        CheckConnectionError(e);
        CheckAnswerSize(e, AMethod, limit);
        throw;
    }
    readAnswer(response, AMethod, limit, AData);
}

void TfxHTTPConnection::CheckAnswerSize(const std::exception &E, const QString &AMethod, qint64 ALimit)
{
    const auto *error = dynamic_cast<const EfxHttpError *>(&E);
    // Curl reports this code when a transfer passes the size set by SetMaxAnswerSize. Other errors
    // fall through, and the caller raises them again.
    if (error && error->CurlCode() == CURLE_FILESIZE_EXCEEDED)
        throw EAnswerTooLarge(AMethod, ALimit);
}

void TfxHTTPConnection::readAnswer(const IfxHttpResponsePtr &AResponse, const QString &AMethod, qint64 ALimit,
                                   QByteArray &AData)
{
    try {
        // The limit is applied again here because a small packed answer can grow far past it when
        // unpacked. Both cases reach the caller as the same EAnswerTooLarge.
        ReadResponseBytes(AResponse->GetDocument(), AData, ALimit);
    } catch (const EZUnpackLimitExceeded &) {
        throw EAnswerTooLarge(AMethod, ALimit);
    } catch (EZDecompressionError &e) {
        // Caught by non-const reference, so the new text goes into the exception in flight, and
        // the rethrow keeps its type.
        e.SetMessage(QStringLiteral("Ответ сервера на запрос %1 начинается с \"gzipv2\", но сжатый блок повреждён: %2")
                         .arg(AMethod, e.Message()));
        throw;
    }
}

QString TfxHTTPConnection::postText(const QString &AMethod, const QString &AName, const QVariant &AValue)
{
    TfxHttpParams params;
    params.SetParam(AName, AValue);
    QByteArray data;
    PostParams(AMethod, params, data);
    return QString::fromUtf8(data);
}

QString TfxHTTPConnection::GetConnectionMode()
{
    return QStringLiteral("HTTP");
}

// Nothing to open here: each request carries the session number itself.
void TfxHTTPConnection::Connect(const QString &, bool) {}

void TfxHTTPConnection::Disconnect()
{
    // The job on the pool thread reads FSessionID while it builds its request, so it must end
    // before the number changes. SetSessionID keeps the same order.
    settleAhead();
    FSessionID = 0;
}

void TfxHTTPConnection::SetSessionID(qint64 ASessionID)
{
    settleAhead();
    FSessionID = ASessionID;
}

void TfxHTTPConnection::BeforeLogout() {}

// Runs on the caller's thread from ProcessJob and on the pool thread from SendAhead. It must
// therefore not call settleAhead, which could make the pool thread wait for its own answer.
QByteArray TfxHTTPConnection::jobAnswer(const QString &ATask, bool ACompressed)
{
    QByteArray data;
    if (ACompressed) {
        data = Utf8Bytes(ATask);
        CompressBytes(data);
        PostRaw(QStringLiteral("job_process"), data);
    } else {
        TfxHttpParams params;
        params.SetParam(QStringLiteral("task"), ATask);
        PostParams(QStringLiteral("job_process"), params, data);
    }
    return data;
}

void TfxHTTPConnection::ProcessJob(const QString &ATask, bool ACompressed, QString &AResult)
{
    AResult.clear();
    // A matching job that failed throws from here and is not sent a second time; AResult then
    // stays empty. When nothing is returned, any other job taken from FAhead has already ended, so
    // the new request does not overlap it.
    if (std::optional<QByteArray> ahead = takeAhead(ATask, ACompressed))
        AResult = QString::fromUtf8(*ahead);
    else
        AResult = QString::fromUtf8(jobAnswer(ATask, ACompressed));
}

void TfxHTTPConnection::SendAhead(const QString &ATask, bool ACompressed)
{
    // FAhead has room for one job, so the one before is waited for and dropped.
    settleAhead();
    if (platform::AbortRequested())
        return;
    if (!FAheadThread) {
        FAheadThread = std::make_unique<QThreadPool>();
        FAheadThread->setMaxThreadCount(1);
        FAheadThread->setExpiryTimeout(-1); // one thread for the connection's life
    }
    // A promise can be moved but not copied; holding it by shared pointer lets the task that
    // captures it be copied.
    auto answer = std::make_shared<std::promise<QByteArray>>();
    TAhead ahead{ATask, ACompressed, answer->get_future()};
    const qint64 limit = AnswerLimit(); // the caller's, for the request it will make
    FAheadThread->start([this, answer, ATask, ACompressed, limit] {
        // Must stand before jobAnswer, which reads AnswerLimit() on this thread and would
        // otherwise miss the caller's limit.
        const TAnswerLimitScope scope(limit);
        try {
            answer->set_value(jobAnswer(ATask, ACompressed));
        } catch (...) {
            // Hands any failure to whoever calls get() on the future. An exception that left the
            // pool's task would end the program.
            answer->set_exception(std::current_exception());
        }
    });
    std::lock_guard lock(FAheadLock);
    FAhead = std::move(ahead);
}

std::optional<QByteArray> TfxHTTPConnection::takeAhead(const QString &ATask, bool ACompressed)
{
    std::optional<TAhead> ahead;
    {
        // The swap empties FAhead under the lock, so two threads cannot take the same future,
        // whose get() works once. The wait itself comes after the lock is released.
        std::lock_guard lock(FAheadLock);
        ahead.swap(FAhead);
    }
    if (!ahead)
        return std::nullopt;
    // Text and flag must both match. get() blocks until the exchange ends, then returns the bytes
    // or throws the stored failure.
    if (ahead->Task == ATask && ahead->Compressed == ACompressed)
        return ahead->Answer.get(); // its failure is this request's
    {
        // Put back so that settleAhead can find it, wait for it and log how it ended.
        std::lock_guard lock(FAheadLock);
        FAhead = std::move(ahead);
    }
    settleAhead();
    return std::nullopt;
}

// Differs from settleAhead by the case of one letter: this one throws the dropped job's failure,
// the other swallows it. The entry leaves FAhead before the wait, so a failure is thrown once and
// a second call finds nothing.
void TfxHTTPConnection::SettleAhead()
{
    std::optional<TAhead> ahead;
    {
        std::lock_guard lock(FAheadLock);
        ahead.swap(FAhead);
    }
    if (!ahead)
        return;
    try {
        ahead->Answer.get();
        LogDiagnostic(QStringLiteral("Answer of a request sent ahead not used"));
    } catch (const std::exception &e) {
        LogDiagnostic(QStringLiteral("Request sent ahead and not used failed: ") + messageOf(e));
        throw;
    } catch (...) {
        LogDiagnostic(QStringLiteral("Request sent ahead and not used failed"));
        throw;
    }
}

// Used before other requests and in the destructor, where an escaping exception would end the
// program. SettleAhead has already logged the failure by the time it is swallowed here.
void TfxHTTPConnection::settleAhead()
{
    try {
        SettleAhead();
    } catch (...) {
        // Nobody asked for it; the request that is asked for says its own.
    }
}

int TfxHTTPConnection::StartJob(const QString &ATask)
{
    settleAhead();
    const QString text = postText(QStringLiteral("job_start"), QStringLiteral("task"), ATask);
    // The number is cut out of the text between the two markers: an answer holding job_id="42"
    // gives 42.
    return ExtractInt(text, QStringLiteral("job_id=\""), QStringLiteral("\""));
}

bool TfxHTTPConnection::CancelJob(int AJob_ID)
{
    settleAhead();
    const QString text = postText(QStringLiteral("job_cancel"), QStringLiteral("job_id"), AJob_ID);
    // ok="1" gives true and ok="0" gives false.
    return ExtractInt(text, QStringLiteral("ok=\""), QStringLiteral("\"")) > 0;
}

void TfxHTTPConnection::GetJobStatus(int AJob_ID, QString &AData)
{
    settleAhead();
    // Emptied before the request, so a failure leaves no status from an earlier call behind.
    // FetchJob and GetMetadata do the same.
    AData.clear();
    AData = postText(QStringLiteral("job_get_status"), QStringLiteral("job_id"), AJob_ID);
}

void TfxHTTPConnection::FetchJob(int AJob_ID, QString &AData)
{
    settleAhead();
    AData.clear();
    AData = postText(QStringLiteral("job_fetch"), QStringLiteral("job_id"), AJob_ID);
}

void TfxHTTPConnection::GetMetadata(const QString &AProviderName, QString &AData)
{
    // Even a request that has nothing to do with jobs waits here, since it shares FHTTP and its
    // header list with the pool thread.
    settleAhead();
    AData.clear();
    AData = postText(QStringLiteral("get_metadata"), QStringLiteral("provider_name"), AProviderName);
}
