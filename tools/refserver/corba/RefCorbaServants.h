#pragma once
// Servants of the CORBA front end: each maps its IDL operations onto the
// wire operations of the protocol core (TRefProtocol::Call), as the HTTP
// front end maps its POST methods.
#include "servintf/ServIntf.hh"

#include <atomic>

namespace refserver {

class TRefProtocol;

// What the three servants share: the protocol and a request counter.
struct TRefCorbaContext {
    TRefProtocol &Protocol;
    std::atomic<int> Requests{0};
};

class TRefSessionProviderServant final : public POA_ServIntf::SessionProvider {
public:
    explicit TRefSessionProviderServant(TRefCorbaContext &context) : FContext(context) {}
    void Ping() override;
    CORBA::Boolean IsSessionAlive(CORBA::Long sessionId) override;

private:
    TRefCorbaContext &FContext;
};

class TRefDataSetProviderServant final : public POA_ServIntf::DataSetProvider {
public:
    explicit TRefDataSetProviderServant(TRefCorbaContext &context) : FContext(context) {}
    void Ping() override;
    ServIntf::Octets *GetMetadata(CORBA::Long sessionId, const ServIntf::Octets &providerName) override;

private:
    TRefCorbaContext &FContext;
};

class TRefTransactEngineServant final : public POA_ServIntf::TransactEngine {
public:
    explicit TRefTransactEngineServant(TRefCorbaContext &context) : FContext(context) {}
    void Ping() override;
    ServIntf::Octets *ProcessJob(CORBA::Long sessionId, const ServIntf::Octets &block) override;
    CORBA::Long StartJob(CORBA::Long sessionId, const ServIntf::Octets &task) override;
    ServIntf::Octets *GetJobStatus(CORBA::Long sessionId, CORBA::Long jobId) override;
    CORBA::Boolean CancelJob(CORBA::Long sessionId, CORBA::Long jobId) override;
    ServIntf::Octets *FetchJob(CORBA::Long sessionId, CORBA::Long jobId) override;

private:
    TRefCorbaContext &FContext;
};

} // namespace refserver
