#pragma once
// The CORBA transport to the application server. It reaches the server
// through the server interface library ServIntf.dll, a component library
// that wraps an ORB and three server objects (session provider, data-set
// provider, transaction engine); the objects are created registration-free
// (common/ComObj.h) when Connect runs and released by Disconnect, after
// which Connect may run again.
//
// Failure results of the library raise EOleSysError with the library's text;
// they pass unchanged to the session. No lock: the session and the job
// threads call through one object as with the HTTP transport.
#include "server/transport/NServerIntf.h"
#include "servintf/SERVINTFLib_TLB.h"

#include <QString>

class TMemIniFile;

class TCorbaIntf : public INServerConnection {
public:
    // The three object locations as given (corbaloc texts, several separated
    // by ";"); no SSL.
    TCorbaIntf(const QString &ASessionProviderLocation, const QString &ADataSetProviderLocation,
               const QString &ATransactEngineLocation);
    // Keys of section CORBA of AIniFile, or of ClientParams when it is null:
    // SessionProvider, DataSetProvider, TransactEngine, Server (host:port
    // entries the missing locations are built from), UseSSL, SSLProvider.
    // Raises Exception "В ini-файле '%s' не найдены параметры соединения к
    // серверу" when a location is still missing. With ABoundedCalls also
    // Timeout: the seconds each call of the library may take (then it fails
    // as an unreachable server does), DefaultCallDeadlineSeconds when absent
    // or not a number of 0 to MaxCallDeadlineSeconds; 0 means no limit.
    explicit TCorbaIntf(const TMemIniFile *AIniFile, bool ABoundedCalls = false);
    ~TCorbaIntf() override;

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

    const QString &SessionProviderLocation() const { return FSessionProviderLocation; }
    const QString &DataSetProviderLocation() const { return FDataSetProviderLocation; }
    const QString &TransactEngineLocation() const { return FTransactEngineLocation; }
    const QString &SSLCertificateProviderName() const { return FSSLCertificateProviderName; }
    // Milliseconds each call of the library may take; 0: no limit.
    int CallDeadlineMs() const { return FCallDeadlineMs; }

    static constexpr int DefaultCallDeadlineSeconds = 300;
    static constexpr int MaxCallDeadlineSeconds = 2000000; // fits the library's milliseconds
    bool UseSSL() const { return FUseSSL; }

    // For every location still empty: "corbaloc:iiop:1.2@" + entry + "/" +
    // object name for each ";"-separated entry of AServer, joined by ";".
    void BuildLocations(const QString &AServer, const QString &AIniName);
    // Makes the library's classes creatable unless they already are: the
    // file ServIntf.dll of the program folder, else of "x:\build\client".
    // Raises Exception "Необходимая библиотека \"ServIntf.dll\" не найдена!".
    static void EnsureLibrary();

private:
    SERVINTFLib::ITransactEngineEx *transactEngineEx(TComPtr<SERVINTFLib::ITransactEngineEx> &holder) const;
    static QString readBlock(std::int32_t size, std::uint8_t *block);

    QString FSessionProviderLocation;
    QString FDataSetProviderLocation;
    QString FTransactEngineLocation;
    QString FSSLCertificateProviderName;
    bool FUseSSL = false;
    int FCallDeadlineMs = 0;
    TComPtr<SERVINTFLib::IORBProvider> FOrb;
    TComPtr<SERVINTFLib::ISessionProvider> FSessionProvider;
    TComPtr<SERVINTFLib::IDataSetProvider> FDataSetProvider;
    TComPtr<SERVINTFLib::ITransactEngine> FTransactEngine;
};

// Makes the session create TCorbaIntf for CORBA server modes
// (server/transport/CorbaFactory.h). Called once at start-up. ABoundedCalls (an
// unattended run, where nobody can end a wait): each call of the library
// gets the deadline of the Timeout key, after which it fails as an
// unreachable server does; otherwise calls wait without limit.
void InstallCorbaConnectionFactory(bool ABoundedCalls = false);
