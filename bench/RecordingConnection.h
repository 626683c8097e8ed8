#pragma once
// A transport that passes every call on to another one and keeps the
// "get_file" requests it carried, so that a benchmark can send the very same
// requests again with another client (curl) as the yardstick.
#include "server/transport/NServerIntf.h"

#include <QList>
#include <QString>

namespace bench {

class TRecordingConnection : public INServerConnection {
public:
    // Without AKeep the requests are only counted, not kept.
    explicit TRecordingConnection(INServerConnectionPtr AInner, bool AKeep = true)
        : FInner(std::move(AInner)), FKeep(AKeep)
    {
    }

    struct TRequest {
        QString Task;
        bool Compressed = false;
    };
    const QList<TRequest> &Requests() const { return FRequests; }
    // Characters of the "get_file" answers received so far.
    qint64 AnswerChars() const { return FAnswerChars; }
    qint64 SessionID() const { return FSessionID; }
    // From now on nothing reaches the server: the session stays open there
    // for the requests to be sent again.
    void Detach() { FDetached = true; }

    QString GetConnectionMode() override { return FInner->GetConnectionMode(); }
    void Connect(const QString &AUserName, bool ACertLogin) override { FInner->Connect(AUserName, ACertLogin); }
    void Disconnect() override
    {
        if (!FDetached)
            FInner->Disconnect();
    }
    void SetSessionID(qint64 ASessionID) override
    {
        FSessionID = ASessionID != 0 ? ASessionID : FSessionID;
        FInner->SetSessionID(ASessionID);
    }
    void BeforeLogout() override
    {
        if (!FDetached)
            FInner->BeforeLogout();
    }
    void ProcessJob(const QString &ATask, bool ACompressed, QString &AResult) override
    {
        if (FDetached) {
            AResult.clear();
            return;
        }
        const bool getFile = ATask.contains(QLatin1String("action=\"get_file\""));
        if (getFile && FKeep)
            FRequests.append({ATask, ACompressed});
        FInner->ProcessJob(ATask, ACompressed, AResult);
        if (getFile)
            FAnswerChars += AResult.size();
    }
    void SendAhead(const QString &ATask, bool ACompressed) override
    {
        if (!FDetached)
            FInner->SendAhead(ATask, ACompressed);
    }
    int StartJob(const QString &ATask) override { return FInner->StartJob(ATask); }
    bool CancelJob(int AJob_ID) override { return FInner->CancelJob(AJob_ID); }
    void GetJobStatus(int AJob_ID, QString &AData) override { FInner->GetJobStatus(AJob_ID, AData); }
    void FetchJob(int AJob_ID, QString &AData) override { FInner->FetchJob(AJob_ID, AData); }
    void GetMetadata(const QString &AProviderName, QString &AData) override
    {
        FInner->GetMetadata(AProviderName, AData);
    }

private:
    INServerConnectionPtr FInner;
    QList<TRequest> FRequests;
    qint64 FSessionID = 0;
    qint64 FAnswerChars = 0;
    const bool FKeep;
    bool FDetached = false;
};

} // namespace bench
