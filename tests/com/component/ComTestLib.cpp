// A component library for the tests: a plain class, a listed class without a
// class object, a certificate provider, and recording stand-ins of the four
// classes of the server interface library (same class ids), so that tests
// can check which calls the CORBA transport makes and in which order.
#include "platform/ComServer.h"
#include "servintf/SERVINTFLib_TLB.h"
#include "tests/com/component/ComTestIds.h"

#include <cstring>
#include <mutex>
#include <string>

using namespace SERVINTFLib;
using namespace comtest;

namespace {

std::mutex g_lock;
std::string g_log;
bool g_noEngineEx = false;
bool g_failSessionId = false;

void Record(const QString &line)
{
    std::lock_guard lock(g_lock);
    g_log += line.toStdString() + "\n";
}

QString Text(BSTR text)
{
    return QStringFromBSTR(text);
}

HRESULT OutText(BSTR *out, const QString &text)
{
    *out = SysAllocQString(text);
    return S_OK;
}

class TWidget final : public TComObject<IWidget> {
public:
    HRESULT GetName(BSTR *name) override { return OutText(name, QStringLiteral("widget")); }

protected:
    void *GetInterface(const TGUID &iid) override
    {
        return iid == IID_IUnknown || iid == IID_IWidget ? static_cast<IWidget *>(this) : nullptr;
    }
};

class TCertProvider final : public TComObject<ISSLCertificateProvider> {
public:
    HRESULT GetCertificateFile(BSTR user, BSTR *file) override
    {
        Record(QStringLiteral("Cert.GetCertificateFile(%1)").arg(Text(user)));
        return OutText(file, QStringLiteral("cert-of-") + Text(user));
    }
    HRESULT GetPrivateKeyFile(BSTR user, BSTR *file) override
    {
        Record(QStringLiteral("Cert.GetPrivateKeyFile(%1)").arg(Text(user)));
        return OutText(file, QStringLiteral("key-of-") + Text(user));
    }
    HRESULT GetKeyPassword(BSTR user, BSTR *password) override
    {
        Record(QStringLiteral("Cert.GetKeyPassword(%1)").arg(Text(user)));
        return OutText(password, QStringLiteral("password-of-") + Text(user));
    }
    HRESULT GetAuthorityFile(BSTR *file) override
    {
        Record(QStringLiteral("Cert.GetAuthorityFile()"));
        return OutText(file, QStringLiteral("authority"));
    }

protected:
    void *GetInterface(const TGUID &iid) override
    {
        return iid == IID_IUnknown || iid == IID_ISSLCertificateProvider ? static_cast<ISSLCertificateProvider *>(this)
                                                                          : nullptr;
    }
};

class TFakeOrb final : public TComObject<IORBProvider, IORBSSLSettings> {
public:
    ~TFakeOrb() override { Record(QStringLiteral("ORB.Release")); }
    HRESULT GetInitialized(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT Initialize(std::int32_t mode) override
    {
        Record(QStringLiteral("ORB.Initialize(%1)").arg(mode));
        return S_OK;
    }
    HRESULT SetOption(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT GetOption(BSTR, BSTR *) override { return E_NOTIMPL; }
    HRESULT GetRunning(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT GetVersion(BSTR *) override { return E_NOTIMPL; }

    HRESULT GetEnabled(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT SetEnabled(VARIANT_BOOL value) override
    {
        Record(QStringLiteral("SSL.SetEnabled(%1)").arg(value));
        return S_OK;
    }
    HRESULT SetCertificateFile(BSTR file) override
    {
        Record(QStringLiteral("SSL.SetCertificateFile(%1)").arg(Text(file)));
        return S_OK;
    }
    HRESULT SetPrivateKeyFile(BSTR file) override
    {
        Record(QStringLiteral("SSL.SetPrivateKeyFile(%1)").arg(Text(file)));
        return S_OK;
    }
    HRESULT SetAuthorityFile(BSTR file) override
    {
        Record(QStringLiteral("SSL.SetAuthorityFile(%1)").arg(Text(file)));
        return S_OK;
    }
    HRESULT SetKeyPassword(BSTR password) override
    {
        Record(QStringLiteral("SSL.SetKeyPassword(%1)").arg(Text(password)));
        return S_OK;
    }

protected:
    void *GetInterface(const TGUID &iid) override
    {
        if (iid == IID_IUnknown || iid == IID_IORBProvider)
            return static_cast<IORBProvider *>(this);
        if (iid == IID_IORBSSLSettings)
            return static_cast<IORBSSLSettings *>(this);
        return nullptr;
    }
};

// The IService part, recorded under a short object name.
template <class Base, class... Extra>
class TFakeService : public TComObject<Base, IComErrorInfo, Extra...> {
public:
    explicit TFakeService(const char *name) : FName(QString::fromLatin1(name)) {}
    ~TFakeService() override { Record(FName + QStringLiteral(".Release")); }

    HRESULT GetLocation(BSTR *) override { return E_NOTIMPL; }
    HRESULT SetLocation(BSTR value) override
    {
        Record(FName + QStringLiteral(".SetLocation(%1)").arg(Text(value)));
        return S_OK;
    }
    HRESULT GetSessionID(std::int32_t *) override { return E_NOTIMPL; }
    HRESULT SetSessionID(std::int32_t value) override
    {
        Record(FName + QStringLiteral(".SetSessionID(0x%1)").arg(quint32(value), 8, 16, QLatin1Char('0')));
        if (g_failSessionId)
            return FErrors.Fail(E_FAIL, QString::fromUtf8(FailSessionText));
        return S_OK;
    }
    HRESULT GetFailover(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT SetFailover(VARIANT_BOOL value) override
    {
        Record(FName + QStringLiteral(".SetFailover(%1)").arg(value));
        return S_OK;
    }
    HRESULT GetCallTimeout(std::int32_t *) override { return E_NOTIMPL; }
    HRESULT SetCallTimeout(std::int32_t value) override
    {
        Record(FName + QStringLiteral(".SetCallTimeout(%1)").arg(value));
        return S_OK;
    }
    HRESULT GetErrorDescription(char16_t **description) override { return FErrors.Describe(description); }

protected:
    void *common(const TGUID &iid, const TGUID &own)
    {
        if (iid == IID_IUnknown || iid == own || iid == IID_IService)
            return static_cast<Base *>(this);
        if (iid == IID_IComErrorInfo)
            return static_cast<IComErrorInfo *>(this);
        return nullptr;
    }

    QString FName;
    TComErrorTexts FErrors;
};

class TFakeSessionProvider final : public TFakeService<ISessionProvider> {
public:
    TFakeSessionProvider() : TFakeService("SP") {}
    HRESULT Ping() override { return S_OK; }
    HRESULT IsSessionAlive(VARIANT_BOOL *) override { return E_NOTIMPL; }

protected:
    void *GetInterface(const TGUID &iid) override { return common(iid, IID_ISessionProvider); }
};

class TFakeDataSetProvider final : public TFakeService<IDataSetProvider> {
public:
    TFakeDataSetProvider() : TFakeService("DS") {}
    HRESULT Ping() override { return S_OK; }
    HRESULT GetMetadata(BSTR name, VARIANT *data) override
    {
        Record(QStringLiteral("DS.GetMetadata(%1)").arg(Text(name)));
        data->vt = VT_BSTR;
        data->bstrVal = SysAllocQString(QStringLiteral("<METADATA provider=\"%1\"/>").arg(Text(name)));
        return S_OK;
    }
    HRESULT Reset() override { return S_OK; }

protected:
    void *GetInterface(const TGUID &iid) override { return common(iid, IID_IDataSetProvider); }
};

class TFakeTransactEngine final : public TFakeService<ITransactEngine, ITransactEngineEx> {
public:
    TFakeTransactEngine() : TFakeService("TE") {}
    HRESULT Ping() override { return S_OK; }
    HRESULT StartJob(BSTR task, std::int32_t *jobId) override
    {
        Record(QStringLiteral("TE.StartJob(%1)").arg(Text(task)));
        *jobId = 42;
        return S_OK;
    }
    HRESULT Reset() override { return S_OK; }
    HRESULT GetJobStatus(std::int32_t jobId, VARIANT *data) override
    {
        data->vt = VT_BSTR;
        data->bstrVal = SysAllocQString(QStringLiteral("<JOB job_id=\"%1\"/>").arg(jobId));
        return S_OK;
    }
    // A 16-bit boolean that is neither -1 nor 0 for odd identifiers.
    HRESULT CancelJob(std::int32_t jobId, VARIANT_BOOL *cancelled) override
    {
        *cancelled = VARIANT_BOOL(jobId % 2);
        return S_OK;
    }
    // Echoes the block and records how it arrived.
    HRESULT ProcessJob(std::int32_t size, const std::uint8_t *data, std::int32_t *resultSize,
                       std::uint8_t **result) override
    {
        const bool packed = size >= 6 && std::memcmp(data, "gzipv2", 6) == 0;
        Record(QStringLiteral("TE.ProcessJob(%1 bytes, %2)").arg(size).arg(packed ? "packed" : "plain"));
        *result = static_cast<std::uint8_t *>(CoTaskMemAlloc(size_t(size)));
        std::memcpy(*result, data, size_t(size));
        *resultSize = size;
        return S_OK;
    }
    HRESULT FetchJob(std::int32_t jobId, std::int32_t *resultSize, std::uint8_t **result) override
    {
        const QByteArray text = QStringLiteral("<JOB fetched=\"%1\">тест</JOB>").arg(jobId).toUtf8();
        *result = static_cast<std::uint8_t *>(CoTaskMemAlloc(size_t(text.size())));
        std::memcpy(*result, text.constData(), size_t(text.size()));
        *resultSize = std::int32_t(text.size());
        return S_OK;
    }

protected:
    void *GetInterface(const TGUID &iid) override
    {
        if (iid == IID_ITransactEngineEx)
            return g_noEngineEx ? nullptr : static_cast<ITransactEngineEx *>(this);
        return common(iid, IID_ITransactEngine);
    }
};

const ComTypeInfo TypeLib[] = {
    {TKIND_INTERFACE, "IWidget", IID_IWidget},
    {TKIND_COCLASS, "Widget", CLASS_Widget},
    {TKIND_COCLASS, "NoFactory", CLASS_NoFactory},
    {TKIND_COCLASS, "CertProvider", CLASS_CertProvider},
    {TKIND_COCLASS, "ORBProvider", CLASS_ORBProvider},
    {TKIND_COCLASS, "DataSetProvider", CLASS_DataSetProvider},
    {TKIND_COCLASS, "TransactEngine", CLASS_TransactEngine},
    {TKIND_COCLASS, "SessionProvider", CLASS_SessionProvider},
};

} // namespace

COM_EXPORT HRESULT DllGetClassObject(const TGUID *classId, const TGUID *iid, void **object)
{
    *object = nullptr;
    if (*classId == CLASS_Widget)
        return TComClassFactory<TWidget>::Get(*iid, object);
    if (*classId == CLASS_CertProvider)
        return TComClassFactory<TCertProvider>::Get(*iid, object);
    if (*classId == CLASS_ORBProvider)
        return TComClassFactory<TFakeOrb>::Get(*iid, object);
    if (*classId == CLASS_DataSetProvider)
        return TComClassFactory<TFakeDataSetProvider>::Get(*iid, object);
    if (*classId == CLASS_TransactEngine)
        return TComClassFactory<TFakeTransactEngine>::Get(*iid, object);
    if (*classId == CLASS_SessionProvider)
        return TComClassFactory<TFakeSessionProvider>::Get(*iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

COM_EXPORT HRESULT ComGetTypeLib(const char **libName, const ComTypeInfo **types, int *count)
{
    return ComTypeLibAnswer(comtest::LibraryName, TypeLib, libName, types, count);
}

COM_EXPORT int ComTestTakeLog(char *buffer, int size)
{
    std::lock_guard lock(g_lock);
    const int length = int(g_log.size());
    if (buffer && size > length) {
        std::memcpy(buffer, g_log.data(), g_log.size());
        buffer[length] = 0;
        g_log.clear();
    }
    return length;
}

COM_EXPORT void ComTestSetOption(const char *name, int value)
{
    std::lock_guard lock(g_lock);
    if (std::strcmp(name, "no_engine_ex") == 0)
        g_noEngineEx = value != 0;
    else if (std::strcmp(name, "fail_session_id") == 0)
        g_failSessionId = value != 0;
}
