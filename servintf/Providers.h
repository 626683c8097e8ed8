#pragma once
// The three server objects of the library: session provider, data-set
// provider and transaction engine. Each forwards its calls to the server
// object at its location, with its session identifier.
#include "servintf/ServiceCore.h"

class TSessionProvider final : public TServiceObject<SERVINTFLib::ISessionProvider> {
public:
    HRESULT Ping() override;
    HRESULT IsSessionAlive(VARIANT_BOOL *value) override;

protected:
    void *GetInterface(const TGUID &iid) override;
};

class TDataSetProvider final : public TServiceObject<SERVINTFLib::IDataSetProvider> {
public:
    HRESULT Ping() override;
    HRESULT GetMetadata(BSTR providerName, VARIANT *data) override;
    HRESULT Reset() override;

protected:
    void *GetInterface(const TGUID &iid) override;
};

class TTransactEngine final
    : public TServiceObject<SERVINTFLib::ITransactEngine, SERVINTFLib::ITransactEngineEx> {
public:
    // ITransactEngine
    HRESULT Ping() override;
    HRESULT StartJob(BSTR task, std::int32_t *jobId) override;
    HRESULT Reset() override;
    HRESULT GetJobStatus(std::int32_t jobId, VARIANT *data) override;
    HRESULT CancelJob(std::int32_t jobId, VARIANT_BOOL *cancelled) override;
    // ITransactEngineEx
    HRESULT ProcessJob(std::int32_t size, const std::uint8_t *data, std::int32_t *resultSize,
                       std::uint8_t **result) override;
    HRESULT FetchJob(std::int32_t jobId, std::int32_t *resultSize, std::uint8_t **result) override;

protected:
    void *GetInterface(const TGUID &iid) override;
};
