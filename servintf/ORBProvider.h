/*
 * Joins ORB control, SSL settings and error text in one COM object, so a caller holding one of
 * these interfaces can query for the others. The object keeps only error texts of its own; options
 * and settings live in the shared runtime and outlast it.
 */
#pragma once
// The ORB provider class: the client's handle on the process's ORB
// (TOrbRuntime) and on its SSL settings.
#include "platform/ComServer.h"
#include "servintf/SERVINTFLib_TLB.h"

class TORBProvider final
    : public TComObject<SERVINTFLib::IORBProvider, SERVINTFLib::IORBSSLSettings, IComErrorInfo> {
public:
    // IORBProvider
    HRESULT GetInitialized(VARIANT_BOOL *value) override;
    HRESULT Initialize(std::int32_t mode) override;
    HRESULT SetOption(BSTR name, BSTR value) override;
    HRESULT GetOption(BSTR name, BSTR *value) override;
    HRESULT GetRunning(VARIANT_BOOL *value) override;
    HRESULT GetVersion(BSTR *value) override;

    // IORBSSLSettings
    HRESULT GetEnabled(VARIANT_BOOL *value) override;
    HRESULT SetEnabled(VARIANT_BOOL value) override;
    HRESULT SetCertificateFile(BSTR fileName) override;
    HRESULT SetPrivateKeyFile(BSTR fileName) override;
    HRESULT SetAuthorityFile(BSTR fileName) override;
    HRESULT SetKeyPassword(BSTR password) override;

    // IComErrorInfo
    HRESULT GetErrorDescription(char16_t **description) override;

protected:
    void *GetInterface(const TGUID &iid) override;

private:
    // Shared by the SSL setters. The body is in the .cpp file, so only code there can instantiate
    // it.
    template <class Change>
    HRESULT changeSSL(Change change);

    // Describes the last refused change; the property getters leave it untouched.
    TComErrorTexts FErrors;
};
