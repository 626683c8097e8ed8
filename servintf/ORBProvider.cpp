/*
 * Turns COM calls into calls on the one TOrbRuntime, and its refusals into result codes with a
 * Russian error text. Objects of this class share that runtime, so an option set through one can
 * be read through another. Options and SSL settings may come before or after Initialize, but must
 * precede the ORB's start; after it the setters fail with E_UNEXPECTED.
 */
#include "servintf/ORBProvider.h"

#include "servintf/OrbRuntime.h"

using namespace SERVINTFLib;

namespace {
HRESULT OutBool(VARIANT_BOOL *value, bool on)
{
    if (!value)
        return E_POINTER;
    *value = on ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The caller owns the string written to value. When the allocation fails, value holds null and the
// result is E_OUTOFMEMORY.
HRESULT OutText(BSTR *value, const QString &text)
{
    if (!value)
        return E_POINTER;
    *value = SysAllocQString(text);
    return *value ? S_OK : E_OUTOFMEMORY;
}

QString OrbStartedText()
{
    return QStringLiteral("ORB уже запущен: параметры ORB больше не меняются");
}
} // namespace

// Each cast yields the address of that interface's own base subobject. A plain this turned into
// void* would be wrong for the second and third interface. IUnknown is answered through
// IORBProvider each time, because COM compares that pointer to tell whether two references mean
// the same object.
void *TORBProvider::GetInterface(const TGUID &iid)
{
    if (iid == IID_IUnknown || iid == IID_IORBProvider)
        return static_cast<IORBProvider *>(this);
    if (iid == IID_IORBSSLSettings)
        return static_cast<IORBSSLSettings *>(this);
    if (iid == IID_IComErrorInfo)
        return static_cast<IComErrorInfo *>(this);
    return nullptr;
}

HRESULT TORBProvider::GetInitialized(VARIANT_BOOL *value)
{
    return OutBool(value, TOrbRuntime::Instance().Initialized());
}

HRESULT TORBProvider::Initialize(std::int32_t mode)
{
    FErrors.Clear();
    // This only marks the runtime as initialised; GetRunning still reports false until a service
    // call starts the ORB.
    if (!TOrbRuntime::Instance().Initialize(mode))
        return FErrors.Fail(E_INVALIDARG, QStringLiteral("Неподдерживаемый режим ORB: %1").arg(mode));
    return S_OK;
}

HRESULT TORBProvider::SetOption(BSTR name, BSTR value)
{
    FErrors.Clear();
    if (!TOrbRuntime::Instance().SetOption(QStringFromBSTR(name), QStringFromBSTR(value)))
        return FErrors.Fail(E_UNEXPECTED, OrbStartedText());
    return S_OK;
}

HRESULT TORBProvider::GetOption(BSTR name, BSTR *value)
{
    return OutText(value, TOrbRuntime::Instance().Option(QStringFromBSTR(name)));
}

HRESULT TORBProvider::GetRunning(VARIANT_BOOL *value)
{
    return OutBool(value, TOrbRuntime::Instance().Running());
}

HRESULT TORBProvider::GetVersion(BSTR *value)
{
    return OutText(value, QString::fromLatin1(omniORB::versionString()));
}

// Reads a copy of all SSL settings, lets change alter it and writes the whole set back. Setting
// the key file after the certificate file therefore keeps the certificate file. The runtime
// decides in SetSSL whether the change still comes in time.
template <class Change>
HRESULT TORBProvider::changeSSL(Change change)
{
    FErrors.Clear();
    TOrbRuntime &runtime = TOrbRuntime::Instance();
    TOrbRuntime::TSSLSettings settings = runtime.SSL();
    change(settings);
    if (!runtime.SetSSL(settings))
        return FErrors.Fail(E_UNEXPECTED, OrbStartedText());
    return S_OK;
}

HRESULT TORBProvider::GetEnabled(VARIANT_BOOL *value)
{
    return OutBool(value, TOrbRuntime::Instance().SSL().Enabled);
}

HRESULT TORBProvider::SetEnabled(VARIANT_BOOL value)
{
    // Any non-zero value counts as true, so a caller passing 1 gets the same result as with
    // VARIANT_TRUE, which is -1.
    return changeSSL([value](TOrbRuntime::TSSLSettings &s) { s.Enabled = value != 0; });
}

HRESULT TORBProvider::SetCertificateFile(BSTR fileName)
{
    const QString text = QStringFromBSTR(fileName);
    // Capturing text by reference works because changeSSL runs the lambda before it returns.
    return changeSSL([&text](TOrbRuntime::TSSLSettings &s) { s.CertificateFile = text; });
}

HRESULT TORBProvider::SetPrivateKeyFile(BSTR fileName)
{
    const QString text = QStringFromBSTR(fileName);
    return changeSSL([&text](TOrbRuntime::TSSLSettings &s) { s.PrivateKeyFile = text; });
}

HRESULT TORBProvider::SetAuthorityFile(BSTR fileName)
{
    const QString text = QStringFromBSTR(fileName);
    return changeSSL([&text](TOrbRuntime::TSSLSettings &s) { s.AuthorityFile = text; });
}

HRESULT TORBProvider::SetKeyPassword(BSTR password)
{
    const QString text = QStringFromBSTR(password);
    return changeSSL([&text](TOrbRuntime::TSSLSettings &s) { s.KeyPassword = text; });
}

HRESULT TORBProvider::GetErrorDescription(char16_t **description)
{
    return FErrors.Describe(description);
}
