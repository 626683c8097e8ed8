#pragma once
// The library's own SSL certificate provider ("SERVINTFLib.CertificateProvider",
// the SSLProvider setting of a client that logs on by password over SSL).
// A user's certificate, key and key password are files named after the user
// (lower case) in one folder: <user>.crt and <user>.key (PEM), <user>.pass
// (the key's password on its first line; no file: no password); the
// authorities trusted for the server are authority.crt. The folder is
// $PELMAR_SSL_DIR, else $XDG_CONFIG_HOME/pelmar/ssl. A missing certificate,
// key or authority file fails the call with a COM error that names it.
#include "platform/ComServer.h"
#include "servintf/SERVINTFLib_TLB.h"

class TCertificateProvider final : public TComObject<SERVINTFLib::ISSLCertificateProvider, IComErrorInfo> {
public:
    HRESULT GetCertificateFile(BSTR userName, BSTR *fileName) override;
    HRESULT GetPrivateKeyFile(BSTR userName, BSTR *fileName) override;
    HRESULT GetKeyPassword(BSTR userName, BSTR *password) override;
    HRESULT GetAuthorityFile(BSTR *fileName) override;

    HRESULT GetErrorDescription(char16_t **description) override;

    // The folder the files are looked for in.
    static QString Folder();

protected:
    void *GetInterface(const TGUID &iid) override;

private:
    HRESULT existingFile(const QString &name, BSTR *fileName);

    TComErrorTexts FErrors;
};
