#pragma once
// The transport between the server session and the application server. The
// documents passed through are carried without being looked into.
// Implementations: HTTP (TfxHTTPConnection) and CORBA (TCorbaIntf).
#include <QString>
#include <memory>

class INServerConnection {
public:
    virtual ~INServerConnection() = default;
    virtual QString GetConnectionMode() = 0;
    virtual void Connect(const QString &AUserName, bool ACertLogin) = 0;
    virtual void Disconnect() = 0;
    virtual void SetSessionID(qint64 ASessionID) = 0;
    virtual void BeforeLogout() = 0;
    virtual void ProcessJob(const QString &ATask, bool ACompressed, QString &AResult) = 0;
    virtual int StartJob(const QString &ATask) = 0;
    virtual bool CancelJob(int AJob_ID) = 0;
    virtual void GetJobStatus(int AJob_ID, QString &AData) = 0;
    virtual void FetchJob(int AJob_ID, QString &AData) = 0;
    virtual void GetMetadata(const QString &AProviderName, QString &AData) = 0;
    // May send ATask now, while the caller still works on the answer before:
    // the next ProcessJob with the same text and flag then takes its answer
    // (or its failure) instead of sending it again; any other call first
    // lets it end and drops it. Requests stay one after another, in the
    // caller's order. A transport that cannot does nothing.
    virtual void SendAhead(const QString &ATask, bool ACompressed)
    {
        (void)ATask;
        (void)ACompressed;
    }
    // Lets a request sent ahead and not taken end, and throws its failure:
    // the caller learns whether the connection was lost before it sends more.
    virtual void SettleAhead() {}
};

using INServerConnectionPtr = std::shared_ptr<INServerConnection>;
