#pragma once
// The type library of the server interface library ServIntf.dll: the class
// and interface identifiers and the interfaces, methods in slot order. The
// client (server/transport/CorbaIntf) and the library itself include it.
//
// Texts are COM wide strings owned by the caller (in) or handed to the
// caller (out, to be freed with SysFreeString); byte blocks handed out come
// from CoTaskMemAlloc. Booleans are VARIANT_BOOL (-1 true, 0 false).
#include "platform/ComTypes.h"

namespace SERVINTFLib {

constexpr const char *LibraryName = "SERVINTFLib";

constexpr TGUID IID_IORBProvider = {0xDEB23949, 0x1C82, 0x4F64, {0xB1, 0x6E, 0xC4, 0xD4, 0xAE, 0x2E, 0xF8, 0x4C}};
constexpr TGUID IID_IService = {0xA86FBD91, 0xD414, 0x4197, {0x90, 0x31, 0xAE, 0x64, 0x62, 0x3F, 0x96, 0x57}};
constexpr TGUID IID_IDataSetProvider = {0x045B5F7C, 0x8761, 0x4B67, {0xA0, 0xCB, 0x61, 0xE2, 0xD6, 0x39, 0x48, 0x83}};
constexpr TGUID IID_ISessionProvider = {0xBB5A3643, 0xD0D1, 0x4BEB, {0xA4, 0x5E, 0x13, 0xAB, 0x6F, 0xDB, 0x3E, 0x8F}};
constexpr TGUID IID_ITransactEngine = {0x2EEB7923, 0xB34D, 0x4B72, {0xA9, 0x9E, 0x97, 0x3D, 0xFA, 0xAC, 0x07, 0x2D}};
constexpr TGUID IID_ITransactEngineEx = {0x4BC670C9, 0x9C2A, 0x44E9, {0x85, 0xB9, 0x43, 0xCA, 0xDD, 0x2F, 0xC8, 0x98}};
constexpr TGUID IID_IORBSSLSettings = {0xA86FBD91, 0xD414, 0x4197, {0x90, 0x31, 0xAE, 0x64, 0x62, 0x3F, 0x96, 0x58}};
constexpr TGUID IID_ISSLCertificateProvider = {0xDD63E950, 0x4BA9, 0x4BC8, {0x8A, 0x00, 0x6D, 0x50, 0xC1, 0x27, 0x9C, 0xE4}};

constexpr TGUID CLASS_ORBProvider = {0xDD4EDEFA, 0x9DFF, 0x4A53, {0x99, 0x3D, 0x81, 0xDF, 0x64, 0xC1, 0xEB, 0xA9}};
constexpr TGUID CLASS_DataSetProvider = {0x267B87D1, 0x7FB2, 0x4CF3, {0xA6, 0x52, 0x87, 0x38, 0x82, 0xBD, 0xF4, 0x02}};
constexpr TGUID CLASS_TransactEngine = {0xFF070A59, 0xE236, 0x4D80, {0x8F, 0x2B, 0x9F, 0x07, 0xBF, 0xFF, 0xAA, 0xD9}};
constexpr TGUID CLASS_SessionProvider = {0x555CDEF4, 0xEBEE, 0x494B, {0x85, 0x9B, 0xB9, 0x8B, 0xE1, 0xB2, 0x20, 0x21}};
// The library's own certificate provider (CertificateProvider.h).
constexpr TGUID CLASS_CertificateProvider = {0x6E0B7F3A, 0x52C1, 0x4C1B, {0x9D, 0x3E, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F}};

// The process's ORB. Initialize must come first; the ORB itself starts with
// the first call that needs it, so that options and SSL settings made before
// that call still apply.
class IORBProvider : public IUnknown {
public:
    virtual HRESULT GetInitialized(VARIANT_BOOL *value) = 0;
    // Mode 1: a client ORB (outgoing connections only); other modes are refused.
    virtual HRESULT Initialize(std::int32_t mode) = 0;
    // An ORB option ("giopMaxMsgSize", ...) for the start; E_UNEXPECTED once started.
    virtual HRESULT SetOption(BSTR name, BSTR value) = 0;
    virtual HRESULT GetOption(BSTR name, BSTR *value) = 0;
    virtual HRESULT GetRunning(VARIANT_BOOL *value) = 0;
    virtual HRESULT GetVersion(BSTR *value) = 0;

protected:
    ~IORBProvider() = default;
};

// A server object reached through the ORB.
class IService : public IUnknown {
public:
    virtual HRESULT GetLocation(BSTR *value) = 0;
    // One or more corbaloc texts separated by ";".
    virtual HRESULT SetLocation(BSTR value) = 0;
    virtual HRESULT GetSessionID(std::int32_t *value) = 0;
    // Sent with every later call.
    virtual HRESULT SetSessionID(std::int32_t value) = 0;
    virtual HRESULT GetFailover(VARIANT_BOOL *value) = 0;
    // True: when a location cannot be reached the next one is tried.
    virtual HRESULT SetFailover(VARIANT_BOOL value) = 0;
    virtual HRESULT GetCallTimeout(std::int32_t *value) = 0;
    // Milliseconds a call may take; 0 for no limit.
    virtual HRESULT SetCallTimeout(std::int32_t value) = 0;

protected:
    ~IService() = default;
};

class IDataSetProvider : public IService {
public:
    virtual HRESULT Ping() = 0;
    // The field descriptions of a provider; a string variant.
    virtual HRESULT GetMetadata(BSTR providerName, VARIANT *data) = 0;
    // Forgets the resolved object, so the next call resolves the location again.
    virtual HRESULT Reset() = 0;

protected:
    ~IDataSetProvider() = default;
};

class ISessionProvider : public IService {
public:
    virtual HRESULT Ping() = 0;
    virtual HRESULT IsSessionAlive(VARIANT_BOOL *value) = 0;

protected:
    ~ISessionProvider() = default;
};

class ITransactEngine : public IService {
public:
    virtual HRESULT Ping() = 0;
    virtual HRESULT StartJob(BSTR task, std::int32_t *jobId) = 0;
    // Forgets the resolved object, so the next call resolves the location again.
    virtual HRESULT Reset() = 0;
    // The job's status document; a string variant.
    virtual HRESULT GetJobStatus(std::int32_t jobId, VARIANT *data) = 0;
    virtual HRESULT CancelJob(std::int32_t jobId, VARIANT_BOOL *cancelled) = 0;

protected:
    ~ITransactEngine() = default;
};

// Byte-block calls of the transaction engine. Blocks may be compressed
// ("gzipv2" marker); results are handed out from CoTaskMemAlloc.
class ITransactEngineEx : public IUnknown {
public:
    virtual HRESULT ProcessJob(std::int32_t size, const std::uint8_t *data, std::int32_t *resultSize,
                               std::uint8_t **result) = 0;
    virtual HRESULT FetchJob(std::int32_t jobId, std::int32_t *resultSize, std::uint8_t **result) = 0;

protected:
    ~ITransactEngineEx() = default;
};

// SSL settings of the ORB, taken from the ORB provider; they apply when the
// ORB starts.
class IORBSSLSettings : public IUnknown {
public:
    virtual HRESULT GetEnabled(VARIANT_BOOL *value) = 0;
    virtual HRESULT SetEnabled(VARIANT_BOOL value) = 0;
    virtual HRESULT SetCertificateFile(BSTR fileName) = 0; // PEM, the client certificate
    virtual HRESULT SetPrivateKeyFile(BSTR fileName) = 0;  // PEM, its private key
    virtual HRESULT SetAuthorityFile(BSTR fileName) = 0;   // PEM, the trusted authorities
    virtual HRESULT SetKeyPassword(BSTR password) = 0;

protected:
    ~IORBSSLSettings() = default;
};

// What a certificate provider (a class of another library, named in the
// settings) tells about a user's certificate.
class ISSLCertificateProvider : public IUnknown {
public:
    virtual HRESULT GetCertificateFile(BSTR userName, BSTR *fileName) = 0;
    virtual HRESULT GetPrivateKeyFile(BSTR userName, BSTR *fileName) = 0;
    virtual HRESULT GetKeyPassword(BSTR userName, BSTR *password) = 0;
    virtual HRESULT GetAuthorityFile(BSTR *fileName) = 0;

protected:
    ~ISSLCertificateProvider() = default;
};

} // namespace SERVINTFLib
