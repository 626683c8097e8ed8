/*
 * Carries COM calls to the CORBA server objects and brings their answers back in COM form. A
 * typical method checks its out pointers, takes the session identifier from FCore, converts texts
 * to UTF-8 octets and makes the remote call in a lambda given to FCore.Invoke. The reply leaves
 * the lambda in a local variable, and Invoke's HRESULT decides whether it is handed to the caller.
 * OutVariantText and OutBlock do that last step for texts and byte blocks.
 */
#include "servintf/Providers.h"

#include <cstring>

using namespace SERVINTFLib;

namespace {

// The variant must be initialised on entry, because VariantClear frees whatever it holds.
HRESULT OutVariantText(VARIANT *data, const QByteArray &utf8)
{
    if (!data)
        return E_POINTER;
    VariantClear(data);
    data->bstrVal = SysAllocQString(QString::fromUtf8(utf8));
    if (!data->bstrVal)
        return E_OUTOFMEMORY;
    // The type is set last. If the string cannot be allocated the variant stays empty, and the
    // caller may clear it as usual.
    data->vt = VT_BSTR;
    return S_OK;
}

// Hands a block to the caller from the task allocator.
HRESULT OutBlock(const QByteArray &bytes, std::int32_t *resultSize, std::uint8_t **result)
{
    // Ownership passes to the caller, who frees the block with CoTaskMemFree. Both outputs are
    // written only after the allocation has succeeded.
    auto *block = static_cast<std::uint8_t *>(CoTaskMemAlloc(size_t(bytes.size())));
    if (!block)
        return E_OUTOFMEMORY;
    if (!bytes.isEmpty())
        std::memcpy(block, bytes.constData(), size_t(bytes.size()));
    *resultSize = std::int32_t(bytes.size());
    *result = block;
    return S_OK;
}

QByteArray Utf8(BSTR text)
{
    return QStringFromBSTR(text).toUtf8();
}

} // namespace

// Session provider

void *TSessionProvider::GetInterface(const TGUID &iid)
{
    if (iid == IID_ISessionProvider)
        return static_cast<ISessionProvider *>(this);
    // Identifiers other than the object's own interface go to the base class, which is also told
    // the main interface.
    return serviceInterface(iid, IID_ISessionProvider);
}

HRESULT TSessionProvider::Ping()
{
    return FCore.Invoke<ServIntf::SessionProvider>([](ServIntf::SessionProvider_ptr object) { object->Ping(); });
}

HRESULT TSessionProvider::IsSessionAlive(VARIANT_BOOL *value)
{
    if (!value)
        return E_POINTER;
    const std::int32_t session = FCore.SessionID();
    bool alive = false;
    // A failed call also writes VARIANT_FALSE, so the caller must look at the HRESULT first: only
    // with success does false mean that the server denied the session.
    const HRESULT hr = FCore.Invoke<ServIntf::SessionProvider>(
        [&](ServIntf::SessionProvider_ptr object) { alive = object->IsSessionAlive(session); });
    *value = alive ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

// Data-set provider

void *TDataSetProvider::GetInterface(const TGUID &iid)
{
    if (iid == IID_IDataSetProvider)
        return static_cast<IDataSetProvider *>(this);
    return serviceInterface(iid, IID_IDataSetProvider);
}

HRESULT TDataSetProvider::Ping()
{
    return FCore.Invoke<ServIntf::DataSetProvider>([](ServIntf::DataSetProvider_ptr object) { object->Ping(); });
}

HRESULT TDataSetProvider::GetMetadata(BSTR providerName, VARIANT *data)
{
    if (!data)
        return E_POINTER;
    const std::int32_t session = FCore.SessionID();
    const ServIntf::Octets name = ToOctets(Utf8(providerName));
    QByteArray text;
    const HRESULT hr = FCore.Invoke<ServIntf::DataSetProvider>([&](ServIntf::DataSetProvider_ptr object) {
        // The _var owns the sequence the server returned and frees it when the lambda ends, even
        // if the conversion throws.
        ServIntf::Octets_var result = object->GetMetadata(session, name);
        text = FromOctets(result.in());
    });
    // The variant is filled outside the lambda, whose own result is void, so that a failed
    // allocation can still reach the caller. If the remote call fails, data is left as it was.
    return SUCCEEDED(hr) ? OutVariantText(data, text) : hr;
}

HRESULT TDataSetProvider::Reset()
{
    FCore.Reset();
    return S_OK;
}

// Transaction engine

void *TTransactEngine::GetInterface(const TGUID &iid)
{
    // The two engine interfaces are separate bases, each with its own IUnknown part, so each needs
    // its own cast. Naming ITransactEngine in the last line keeps it the main interface.
    if (iid == IID_ITransactEngine)
        return static_cast<ITransactEngine *>(this);
    if (iid == IID_ITransactEngineEx)
        return static_cast<ITransactEngineEx *>(this);
    return serviceInterface(iid, IID_ITransactEngine);
}

HRESULT TTransactEngine::Ping()
{
    return FCore.Invoke<ServIntf::TransactEngine>([](ServIntf::TransactEngine_ptr object) { object->Ping(); });
}

HRESULT TTransactEngine::StartJob(BSTR task, std::int32_t *jobId)
{
    if (!jobId)
        return E_POINTER;
    const std::int32_t session = FCore.SessionID();
    const ServIntf::Octets text = ToOctets(Utf8(task));
    // jobId is written only when the server has answered; after a failure it keeps its earlier
    // value, so callers must check the result.
    return FCore.Invoke<ServIntf::TransactEngine>(
        [&](ServIntf::TransactEngine_ptr object) { *jobId = object->StartJob(session, text); });
}

HRESULT TTransactEngine::Reset()
{
    FCore.Reset();
    return S_OK;
}

HRESULT TTransactEngine::GetJobStatus(std::int32_t jobId, VARIANT *data)
{
    if (!data)
        return E_POINTER;
    const std::int32_t session = FCore.SessionID();
    QByteArray text;
    const HRESULT hr = FCore.Invoke<ServIntf::TransactEngine>([&](ServIntf::TransactEngine_ptr object) {
        ServIntf::Octets_var result = object->GetJobStatus(session, jobId);
        text = FromOctets(result.in());
    });
    return SUCCEEDED(hr) ? OutVariantText(data, text) : hr;
}

HRESULT TTransactEngine::CancelJob(std::int32_t jobId, VARIANT_BOOL *cancelled)
{
    if (!cancelled)
        return E_POINTER;
    const std::int32_t session = FCore.SessionID();
    bool done = false;
    // Success with VARIANT_FALSE means the server answered that it did not cancel the job. A
    // failed call writes false too and is told apart by its HRESULT.
    const HRESULT hr = FCore.Invoke<ServIntf::TransactEngine>(
        [&](ServIntf::TransactEngine_ptr object) { done = object->CancelJob(session, jobId); });
    *cancelled = done ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

HRESULT TTransactEngine::ProcessJob(std::int32_t size, const std::uint8_t *data, std::int32_t *resultSize,
                                    std::uint8_t **result)
{
    // Size 0 with a null data pointer is allowed and sends an empty block. A negative size must
    // stop here, since QByteArray would take it as a request to measure a zero-terminated string.
    if (!resultSize || !result || (size > 0 && !data) || size < 0)
        return E_POINTER;
    *resultSize = 0;
    *result = nullptr;
    const std::int32_t session = FCore.SessionID();
    const ServIntf::Octets block = ToOctets(QByteArray(reinterpret_cast<const char *>(data), size));
    QByteArray answer;
    const HRESULT hr = FCore.Invoke<ServIntf::TransactEngine>([&](ServIntf::TransactEngine_ptr object) {
        ServIntf::Octets_var reply = object->ProcessJob(session, block);
        answer = FromOctets(reply.in());
    });
    // Both outputs were zeroed above, so a failed call or allocation leaves size 0 and a null
    // block, with nothing to free.
    return SUCCEEDED(hr) ? OutBlock(answer, resultSize, result) : hr;
}

HRESULT TTransactEngine::FetchJob(std::int32_t jobId, std::int32_t *resultSize, std::uint8_t **result)
{
    // jobId is not checked here; an unknown one is for the server to judge.
    if (!resultSize || !result)
        return E_POINTER;
    *resultSize = 0;
    *result = nullptr;
    const std::int32_t session = FCore.SessionID();
    QByteArray answer;
    const HRESULT hr = FCore.Invoke<ServIntf::TransactEngine>([&](ServIntf::TransactEngine_ptr object) {
        ServIntf::Octets_var reply = object->FetchJob(session, jobId);
        answer = FromOctets(reply.in());
    });
    return SUCCEEDED(hr) ? OutBlock(answer, resultSize, result) : hr;
}
