#include "server/NServerMain.h"

#include "common/Log.h"
#include "common/MemIniFile.h"
#include "common/NError.h"
#include "server/NMainThread.h"
#include "server/NServerExec.h"
#include "server/transport/ClientIniParams.h"
#include "server/transport/CorbaFactory.h"
#include "server/transport/NServerConnHttp.h"
#include "ui/Dlgs.h"

#include <QDateTime>

#include <chrono>
#include <thread>

namespace {

const QString SessionProvider = QStringLiteral("SESSIONPROVIDER");

void sleepFor(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Empty or "TRUE" in any case.
bool flagValue(const QString &text)
{
    return text.isEmpty() || text.toUpper() == QLatin1String("TRUE");
}

QString serverKey(TMemIniFile *AIniFile, const QString &key)
{
    return AIniFile ? AIniFile->ReadString(QStringLiteral("SERVER"), key, QString()) : GetClientParam(key);
}

TDateTime today()
{
    return QDateTimeToDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
}

} // namespace

QString EncodePassword(const QString &APassword)
{
    return PasswordDigest(APassword);
}

TNServer::TNServer() : FPollSleeper(sleepFor), FMainThread(TNMainThreadQueue::Create()) {}

TNServer::~TNServer()
{
    Done();
}

QString TNServer::GetServerMode(TMemIniFile *AIniFile)
{
    return serverKey(AIniFile, QStringLiteral("ServerMode")).toUpper();
}

void TNServer::Init(INServerConnectionPtr AIntf)
{
    Done();
    FIntf = std::move(AIntf);
}

void TNServer::Init(TMemIniFile *AIniFile)
{
    INServerConnectionPtr intf;
    if (GetServerMode(AIniFile) == QLatin1String("HTTP"))
        intf = std::make_shared<TfxHTTPConnection>(AIniFile);
    else
        intf = CreateCorbaConnection(AIniFile);
    Init(intf);
    const QString clientCompression = serverKey(AIniFile, QStringLiteral("ClientCompression"));
    const QString serverCompression = serverKey(AIniFile, QStringLiteral("ServerCompression"));
    const QString interactive = serverKey(AIniFile, QStringLiteral("Interactive"));
    FInteractive = flagValue(interactive);
    FServerCompression = flagValue(serverCompression);
    FClientCompression = flagValue(clientCompression);
}

void TNServer::Done()
{
    Close(false);
    FIntf.reset();
}

void TNServer::CheckInit() const
{
    if (!FIntf)
        throw Exception(QStringLiteral("Server connection is not initialized"));
}

void TNServer::CheckActive() const
{
    if (!FActive)
        throw Exception(QStringLiteral("Server connection not active"));
}

void TNServer::CheckInactive() const
{
    if (FActive)
        throw Exception(QStringLiteral("Server connection already active"));
}

TXMLRoot TNServer::runRequest(const QString &ARoot, const QString &AAction,
                              const QList<QPair<QString, QString>> &AAttrs)
{
    INServerTaskPtr task = GetNServerTaskIntf(1, ARoot, AAction);
    for (const auto &[name, value] : AAttrs)
        task->SetAttribute(name, value);
    TXMLRoot response;
    task->Exec(response);
    return response;
}

void TNServer::CheckSessionsCount(const QString &ALogin, const QString &ACertSN, const QString &ACertIssuerSN)
{
    const TXMLRoot response = runRequest(SessionProvider, QStringLiteral("check_sessions_count"),
                                         {{QStringLiteral("LOGIN"), ALogin},
                                          {QStringLiteral("CERTSN"), ACertSN},
                                          {QStringLiteral("CERTISSUERSN"), ACertIssuerSN}});
    if (response.attribute(QStringLiteral("session_already_exists")) != QLatin1String("1"))
        return;
    const bool byLogin = !ALogin.isEmpty();
    const QString kind = byLogin ? QStringLiteral("логином") : QStringLiteral("сертификатом");
    const QString value = byLogin ? ALogin : ACertSN;
    if (response.attribute(QStringLiteral("can_overwrite_session")) == QLatin1String("0")) {
        LogAndRaise(ENError(
            QStringLiteral("Для пользователя с %1 '%2' уже существует открытая сессия. Вход в систему невозможен.")
                .arg(kind, value),
            QString()));
    }
    if (!TDlg::Confirm(QStringLiteral("Для пользователя с %1 '%2' уже существует открытая сессия, которая будет "
                                      "закрыта в случае создания новой. Продолжить с закрытием старой сессии?")
                           .arg(kind, value),
                       false))
        throw EAbort();
}

QString TNServer::DoLogin(const QString &AUserName, const QString &APassword, const QString &ANewPassword,
                          qint64 ABudget_ID, TDateTime AWorkDate)
{
    QList<QPair<QString, QString>> attrs{{QStringLiteral("LOGIN"), AUserName},
                                         {QStringLiteral("PASSWORD"), EncodePassword(APassword)}};
    if (!ANewPassword.isEmpty())
        attrs.append({QStringLiteral("NEW_PASSWORD"), EncodePassword(ANewPassword)});
    attrs.append({QStringLiteral("BUDGET_ID"), QString::number(ABudget_ID)});
    attrs.append({QStringLiteral("CURDATE"), FormatIsoDateTime(AWorkDate)});
    return runRequest(SessionProvider, QStringLiteral("login"), attrs).attribute(QStringLiteral("SESSION_ID"));
}

void TNServer::VerifyCert(const QString &ACertEncodedBlob)
{
    runRequest(QStringLiteral("PUBLIC"), QStringLiteral("verify_cert"),
               {{QStringLiteral("signFormat"), QStringLiteral("0")}, {QStringLiteral("cert"), ACertEncodedBlob}});
}

TXMLRoot TNServer::DoCertLogin(const QString &AUserName, const QString &AKeyPhrase, const QString &ASignedPhrase,
                               const QString &ACertSN, const QString &ACertIssuerSN,
                               const QString &ACertEncodedBlob, qint64 ABudget_ID, TDateTime AWorkDate)
{
    return runRequest(SessionProvider, QStringLiteral("crtlogin"),
                      {{QStringLiteral("LOGIN"), AUserName},
                       {QStringLiteral("KEYPHRASE"), AKeyPhrase},
                       {QStringLiteral("SIGNEDPHRASE"), ASignedPhrase},
                       {QStringLiteral("CERTSN"), ACertSN},
                       {QStringLiteral("CERTISSUERSN"), ACertIssuerSN},
                       {QStringLiteral("CERTIFICATE"), ACertEncodedBlob},
                       {QStringLiteral("BUDGET_ID"), QString::number(ABudget_ID)},
                       {QStringLiteral("CURDATE"), FormatIsoDateTime(AWorkDate)}});
}

void TNServer::DoLogout(qint64 ASessionID)
{
    try {
        runRequest(SessionProvider, QStringLiteral("logout"),
                   {{QStringLiteral("SESSION_ID"), QString::number(ASessionID)}});
    } catch (const Exception &e) {
        // A server error's Message is its whole XML document; the log wants its text.
        const auto *nerror = dynamic_cast<const ENError *>(&e);
        Log(QStringLiteral("NServer logout error: ") + (nerror ? nerror->Msg() : e.Message()));
        throw;
    } catch (const std::exception &e) {
        Log(QStringLiteral("NServer logout error: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

void TNServer::Open(const QString &AUserName, const QString &APassword, qint64 ABudget_ID, TDateTime AWorkDate)
{
    Open(AUserName, APassword, QString(), ABudget_ID, AWorkDate);
}

void TNServer::Open(const QString &AUserName, const QString &APassword, const QString &ANewPassword,
                    qint64 ABudget_ID, TDateTime AWorkDate)
{
    openSession(AUserName, false, [&] {
        CheckSessionsCount(AUserName, QString(), QString());
        const QString sessionId = DoLogin(AUserName, APassword, ANewPassword, ABudget_ID, AWorkDate);
        FSessionID = StrToInt64(sessionId);
        FUserName = AUserName;
        FBudget_ID = ABudget_ID;
        FWorkDate = AWorkDate;
    });
}

void TNServer::OpenCert(const QString &AUserName, const QString &AKeyPhrase, const QString &ASignedPhrase,
                        const QString &ACertSN, const QString &ACertIssuerSN, const QString &ACertEncodedBlob,
                        qint64 ABudget_ID, TDateTime AWorkDate)
{
    openSession(AUserName, true, [&] {
        VerifyCert(ACertEncodedBlob);
        CheckSessionsCount(QString(), ACertSN, ACertIssuerSN);
        const TXMLRoot response = DoCertLogin(AUserName, AKeyPhrase, ASignedPhrase, ACertSN, ACertIssuerSN,
                                              ACertEncodedBlob, ABudget_ID, AWorkDate);
        FSessionID = StrToInt64(response.attribute(QStringLiteral("SESSION_ID")));
        FUserName = response.attribute(QStringLiteral("USER_NAME"));
        FBudget_ID = ABudget_ID;
        FWorkDate = AWorkDate;
    });
}

void TNServer::openSession(const QString &AUserName, bool ACertLogin, const std::function<void()> &ALogin)
{
    CheckInactive();
    if (!Initialized())
        Init(static_cast<TMemIniFile *>(nullptr));
    try {
        transport()->Connect(AUserName, ACertLogin);
        ALogin();
        transport()->SetSessionID(FSessionID);
    } catch (...) {
        FActive = false;
        try {
            transport()->Disconnect();
        } catch (...) {
            // the open's own failure is the one to report
        }
        throw;
    }
    FActive = true;
    FConnectionLost = false;
}

void TNServer::Close(bool ARaiseMode)
{
    if (!FActive)
        return;
    try {
        DisableInteractive();
        try {
            if (!FConnectionLost) {
                try {
                    throughTransport([](INServerConnection &intf) { intf.SettleAhead(); });
                } catch (...) {
                    // a request nobody waits for: only whether the line is lost counts
                }
            }
            if (FConnectionLost) {
                LogDiagnostic(QStringLiteral("NServer logout not sent: the connection to the server was lost"));
            } else {
                transport()->BeforeLogout();
                DoLogout(FSessionID);
            }
            transport()->Disconnect();
        } catch (...) {
            EnableInteractive();
            FActive = false;
            try {
                transport()->Disconnect();
            } catch (...) {
                // the logout's failure is the one to report
            }
            throw;
        }
        EnableInteractive();
        FActive = false;
    } catch (...) {
        if (ARaiseMode)
            throw;
    }
}

void TNServer::OpenNoBody()
{
    if (FActive && FUserName.toLower() == QLatin1String("nobody"))
        return;
    Close(false);
    Open(QStringLiteral("nobody"), QString(), 0, today());
}

bool TNServer::AcquireInteractive()
{
    if (FInteractiveLockCount != 0)
        return false;
    ++FInteractiveLockCount;
    return true;
}

void TNServer::ProcessJob(const QString &ATask, QString &Data)
{
    throughTransport([&](INServerConnection &intf) { intf.ProcessJob(ATask, FClientCompression, Data); });
}

void TNServer::SendAhead(const QString &ATask)
{
    CheckInit();
    transport()->SendAhead(ATask, FClientCompression);
}

int TNServer::StartJob(const QString &ATask)
{
    return throughTransport([&](INServerConnection &intf) { return intf.StartJob(ATask); });
}

bool TNServer::CancelJob(int AJob_ID)
{
    return throughTransport([&](INServerConnection &intf) { return intf.CancelJob(AJob_ID); });
}

void TNServer::FetchJob(int AJob_ID, QString &Data)
{
    throughTransport([&](INServerConnection &intf) { intf.FetchJob(AJob_ID, Data); });
}

void TNServer::ExecJob(const QDomElement &ADoc, bool AWait, TNServerJobResultProc AResultProc, INServerJobPtr &Job)
{
    const auto job = std::make_shared<TNServerJob>(this, ADoc, TNServerJob::StartInCallingThread);
    Job = job;
    job->Run(AWait, std::move(AResultProc));
}

INServerTaskPtr TNServer::GetNServerTaskIntf(int AProcType, const QString &AName, const QString &AAction)
{
    INServerTaskPtr task;
    ::GetNServerTaskIntf(this, AProcType, AName, task, AAction);
    return task;
}

INServerTaskPtr TNServer::GetNServerTaskIntf(const QDomElement &ADoc)
{
    return std::make_shared<TNServerTask>(this, TXMLRoot(ADoc.ownerDocument(), ADoc));
}

QString TNServer::ConnectionMode() const
{
    return FIntf ? FIntf->GetConnectionMode() : QString();
}

void TNServer::SetPollSleeper(TNPollSleeper ASleeper)
{
    FPollSleeper = ASleeper ? std::move(ASleeper) : TNPollSleeper(sleepFor);
}

TNServer &ServerSession()
{
    static TNServer session;
    return session;
}
