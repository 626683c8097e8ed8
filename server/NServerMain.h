#pragma once
// TNServer: the client's session with the application server. It owns one
// transport (HTTP, or CORBA through the factory of CorbaFactory.h) chosen
// from the connection settings, logs a user in by password or certificate,
// holds the session identifier every later request carries, logs out, and
// offers the thin job, metadata and fetch calls the tasks and jobs rest on.
//
// Used from the main thread; the poll threads of background jobs call
// GetJobStatus and FetchJob on the same object meanwhile, so the session
// serialises its calls into the transport.
// After a transport call that found the connection lost (ConnectionLost.h),
// and until one gets through again, Close sends no logout: a link that went
// silent would hold the end of the run for another Timeout.
// The program keeps one instance, ServerSession(); the update engine may make
// a second, short-lived one for a separate update server.
#include "common/Conversions.h"
#include "common/XMLUtils.h"
#include "server/NServerJobs.h"
#include "server/NServerTypes.h"
#include "server/transport/ConnectionLost.h"
#include "server/transport/NServerIntf.h"

#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

class TMemIniFile;
class TNMainThreadQueue;

// A fetched table of values, [column][row].
using TNValueTable = QList<QStringList>;

// "ver3:" + the upper-case MD5 of the password in the ANSI code page; an
// empty password is encoded the same way.
QString EncodePassword(const QString &APassword);

class TNServer {
public:
    TNServer();
    ~TNServer(); // Done
    TNServer(const TNServer &) = delete;
    TNServer &operator=(const TNServer &) = delete;

    // "ServerMode" of section SERVER (of the program's connection settings
    // when AIniFile is null), in upper case.
    static QString GetServerMode(TMemIniFile *AIniFile);

    // Done, then keep AIntf.
    void Init(INServerConnectionPtr AIntf);
    // Mode "HTTP": an HTTP transport from AIniFile; any other mode a CORBA
    // one. Then the flags Interactive, ServerCompression, ClientCompression
    // ("" or "TRUE" in any case mean true).
    void Init(TMemIniFile *AIniFile);
    // Close(false), then release the transport.
    void Done();
    // Plain Exception: "Server connection is not initialized" / "... not
    // active" / "... already active".
    void CheckInit() const;
    void CheckActive() const;
    void CheckInactive() const;

    void Open(const QString &AUserName, const QString &APassword, qint64 ABudget_ID, TDateTime AWorkDate);
    void Open(const QString &AUserName, const QString &APassword, const QString &ANewPassword,
              qint64 ABudget_ID, TDateTime AWorkDate);
    void OpenCert(const QString &AUserName, const QString &AKeyPhrase, const QString &ASignedPhrase,
                  const QString &ACertSN, const QString &ACertIssuerSN, const QString &ACertEncodedBlob,
                  qint64 ABudget_ID, TDateTime AWorkDate);
    // Logs out (not when the connection was found lost since the last call
    // that got through); the session is inactive afterwards in every case. A
    // failure is logged and reaches the caller only with ARaiseMode.
    void Close(bool ARaiseMode);
    // A session of the built-in user "nobody" (kept when it is already open).
    void OpenNoBody();

    // The interactive lock keeps the error handlers' dialogs from nesting.
    void DisableInteractive() { ++FInteractiveLockCount; }
    void EnableInteractive() { --FInteractiveLockCount; }
    // True (and the lock taken) only when nobody holds it.
    bool AcquireInteractive();

    // Pass-through to the transport.
    void ProcessJob(const QString &ATask, QString &Data);
    // The task text a later ProcessJob will send, sent ahead when the
    // transport can (INServerConnection::SendAhead).
    void SendAhead(const QString &ATask);
    int StartJob(const QString &ATask);
    bool CancelJob(int AJob_ID);
    // A status document (its "status" child) or a variant array; a server
    // error text raises its ENError.
    void GetJobStatus(int AJob_ID, TNServerJobStatus &Data);
    void FetchJob(int AJob_ID, QString &Data);
    // A new job (flags 1) for ADoc, returned in Job, then run.
    void ExecJob(const QDomElement &ADoc, bool AWait, TNServerJobResultProc AResultProc, INServerJobPtr &Job);

    // Tasks on this session (GetNServerTaskIntf).
    INServerTaskPtr GetNServerTaskIntf(int AProcType, const QString &AName, const QString &AAction = QString());
    INServerTaskPtr GetNServerTaskIntf(const QDomElement &ADoc);

    void GetMetadata(const QString &AProviderName, TNServerMetadata &Data);
    // A "DATASETFETCH" request; the array arguments are null or lists (see
    // EncodeValueArray). dataVersion is a currency amount times 10000.
    TNValueTable Fetch(const QString &ProviderName, const QVariant &paramNames, const QVariant &paramValues,
                       const QVariant &fields, const QVariant &indexFieldNames,
                       const QVariant &indexFieldValues, int maxRows, const QVariant &headFields,
                       QStringList &header, bool &finished, qint64 &dataVersion, int &recordCount,
                       QStringList &deletedRecords);

    bool Initialized() const { return FIntf != nullptr; }
    bool Active() const { return FActive; }
    qint64 SessionID() const { return FSessionID; }
    QString UserName() const { return FUserName; }
    qint64 Budget_ID() const { return FBudget_ID; }
    TDateTime WorkDate() const { return FWorkDate; }
    bool Interactive() const { return FInteractive; }
    void SetInteractive(bool AInteractive) { FInteractive = AInteractive; }
    int InteractiveLockCount() const { return FInteractiveLockCount; }
    bool ClientCompression() const { return FClientCompression; }
    bool ServerCompression() const { return FServerCompression; }
    QString ConnectionMode() const;
    INServerConnectionPtr Connection() const { return FIntf; }

    // The poll threads' sleep between status polls (tests record instead).
    void SetPollSleeper(TNPollSleeper ASleeper);
    TNPollSleeper PollSleeper() const { return FPollSleeper; }
    // Where the poll threads hand calls to the main thread.
    const std::shared_ptr<TNMainThreadQueue> &MainThreadQueue() const { return FMainThread; }

private:
    // Every call into the transport holds the session's transport lock: the
    // poll threads share the transport with the main thread, and it keeps
    // per-request state of its own without a lock.
    class TTransportCall {
    public:
        TTransportCall(std::mutex &lock, INServerConnection &intf) : FGuard(lock), FIntf(intf) {}
        INServerConnection *operator->() const { return &FIntf; }
        INServerConnection &operator*() const { return FIntf; }

    private:
        std::lock_guard<std::mutex> FGuard;
        INServerConnection &FIntf;
    };
    TTransportCall transport() { return TTransportCall(FTransportLock, *FIntf); }
    // A job call into the transport: whether it found the connection lost is
    // kept for Close.
    template <class TCall>
    auto throughTransport(TCall ACall);

    // Connects, runs ALogin (which fills in the session's fields) and hands
    // the session id to the transport; on any failure the connection is
    // dropped again and the failure goes on.
    void openSession(const QString &AUserName, bool ACertLogin, const std::function<void()> &ALogin);
    TXMLRoot runRequest(const QString &ARoot, const QString &AAction, const QList<QPair<QString, QString>> &AAttrs);
    void CheckSessionsCount(const QString &ALogin, const QString &ACertSN, const QString &ACertIssuerSN);
    QString DoLogin(const QString &AUserName, const QString &APassword, const QString &ANewPassword,
                    qint64 ABudget_ID, TDateTime AWorkDate);
    void VerifyCert(const QString &ACertEncodedBlob);
    TXMLRoot DoCertLogin(const QString &AUserName, const QString &AKeyPhrase, const QString &ASignedPhrase,
                         const QString &ACertSN, const QString &ACertIssuerSN,
                         const QString &ACertEncodedBlob, qint64 ABudget_ID, TDateTime AWorkDate);
    void DoLogout(qint64 ASessionID);

    INServerConnectionPtr FIntf;
    std::mutex FTransportLock;
    std::atomic<bool> FConnectionLost{false}; // also set from the poll threads
    qint64 FSessionID = 0;
    bool FActive = false;
    QString FUserName;
    qint64 FBudget_ID = 0;
    TDateTime FWorkDate = 0;
    bool FInteractive = false;
    int FInteractiveLockCount = 0;
    bool FClientCompression = true;
    bool FServerCompression = true;
    TNPollSleeper FPollSleeper;
    std::shared_ptr<TNMainThreadQueue> FMainThread;
};

template <class TCall>
auto TNServer::throughTransport(TCall ACall)
{
    CheckInit();
    try {
        if constexpr (std::is_void_v<decltype(ACall(*FIntf))>) {
            ACall(*transport());
            FConnectionLost = false;
        } else {
            auto result = ACall(*transport());
            FConnectionLost = false;
            return result;
        }
    } catch (const std::exception &e) {
        FConnectionLost = IsConnectionLost(e);
        throw;
    }
}

// The program-wide session, created on first use and freed at program end.
TNServer &ServerSession();
