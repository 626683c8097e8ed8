/*
 * Carries jobs and metadata requests to the application server through the COM objects of
 * ServIntf.dll. The constructors settle the three server locations, the SSL choice and the call
 * deadline; Connect then makes the library creatable, initialises the ORB and creates the three
 * service objects. Jobs travel through the transaction engine, either as text or, by its extended
 * interface, as UTF-8 byte blocks that may be compressed, while metadata comes from the data-set
 * provider. Failed COM results become exceptions, and blocks the library hands over are freed
 * here. A request needs Connect first; SetSessionID gives the identifier to whichever objects
 * exist.
 */
#include "server/transport/CorbaIntf.h"

#include "base/Exception.h"
#include "common/ComObj.h"
#include "common/MemIniFile.h"
#include "common/TextEncoding.h"
#include "common/VarsInit.h"
#include "platform/Com.h"
#include "platform/FileSystem.h"
#include "server/transport/AnswerLimit.h"
#include "server/transport/ClientIniParams.h"
#include "server/transport/Compression.h"
#include "server/transport/CorbaFactory.h"

#include <QCoreApplication>
#include <QScopeGuard>

using namespace SERVINTFLib;
using platform::Com::OleCheck;

namespace {

const QString LibraryFileName = QStringLiteral("ServIntf.dll");
// Where a developer's machine keeps the client's build.
const QString DeveloperClientFolder = QStringLiteral("x:\\build\\client\\");

// For results this code decides on itself, such as E_NOINTERFACE or E_POINTER, where no failed
// library call stands behind the error. Since it does not return, the helpers below can use their
// pointer right after the check.
[[noreturn]] void RaiseHr(HRESULT hr)
{
    throw EOleSysError(platform::Com::ComErrorMessage(hr), hr);
}

template <class T>
TComPtr<T> Supports(const TComPtr<IUnknown> &object, const TGUID &iid)
{
    // A missing interface becomes an exception here, so callers may use the returned pointer
    // without testing it.
    TComPtr<T> typed = object.As<T>(iid);
    if (!typed)
        RaiseHr(E_NOINTERFACE);
    return typed;
}

template <class T>
TComPtr<T> Create(const TGUID &classId, const TGUID &iid)
{
    return Supports<T>(CreateComObjectByGUID(classId), iid);
}

// The object a call needs; calling before Connect is refused like a call
// through a null interface.
template <class T>
T *Need(const TComPtr<T> &object)
{
    if (!object)
        RaiseHr(E_POINTER);
    return object.Get();
}

// With withTimeout the call timeout is deadlineMs (0: none); without, it is
// set only when there is a deadline.
template <class T>
void SetupService(T *service, const QString &location, bool withTimeout, int deadlineMs)
{
    // Each result is checked before the next call, so the first refusal ends the set-up and
    // reaches the caller of Connect.
    OleCheck(service->SetLocation(TBStr(location).Get()), service);
    OleCheck(service->SetFailover(VARIANT_TRUE), service);
    if (withTimeout || deadlineMs > 0)
        OleCheck(service->SetCallTimeout(deadlineMs), service);
}


// Turns a variant answer into text: VT_I4 holding 5 gives "5", a boolean gives "True" or "False",
// and empty or null gives an empty string. Other types, a VT_R8 for instance, raise EVariantError
// instead of being converted loosely.
QString VariantText(const VARIANT &value)
{
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return QString();
    case VT_BSTR:
        return QStringFromBSTR(value.bstrVal);
    case VT_I4:
        return QString::number(value.lVal);
    case VT_BOOL:
        return value.boolVal ? QStringLiteral("True") : QStringLiteral("False");
    default:
        throw EVariantError(QStringLiteral("Invalid variant type conversion"));
    }
}

} // namespace

TCorbaIntf::TCorbaIntf(const QString &ASessionProviderLocation, const QString &ADataSetProviderLocation,
                       const QString &ATransactEngineLocation)
    : FSessionProviderLocation(ASessionProviderLocation),
      FDataSetProviderLocation(ADataSetProviderLocation),
      FTransactEngineLocation(ATransactEngineLocation)
{
}

TCorbaIntf::TCorbaIntf(const TMemIniFile *AIniFile, bool ABoundedCalls)
{
    // Both sources go through this one reader, so the keys below mean the same whether they come
    // from an ini file or from the client parameters.
    const auto key = [AIniFile](const QString &name) {
        return AIniFile ? AIniFile->ReadString(QStringLiteral("CORBA"), name, QString()) : GetClientParam(name);
    };
    FSessionProviderLocation = key(QStringLiteral("SessionProvider"));
    FDataSetProviderLocation = key(QStringLiteral("DataSetProvider"));
    FTransactEngineLocation = key(QStringLiteral("TransactEngine"));
    const QString server = key(QStringLiteral("Server"));
    // Runs after the three explicit locations are read, because it fills in just the empty ones.
    // The file name serves the error text.
    BuildLocations(server, AIniFile ? AIniFile->FileName() : Vars().IniFileName);
    // The word "true" in any letter case turns SSL on; other values, "1" or "yes" included, leave
    // it off.
    FUseSSL = key(QStringLiteral("UseSSL")).toUpper() == QLatin1String("TRUE");
    FSSLCertificateProviderName = key(QStringLiteral("SSLProvider"));
    if (ABoundedCalls) {
        bool ok = false;
        const int seconds = key(QStringLiteral("Timeout")).trimmed().toInt(&ok);
        // "45" gives 45000 ms and "0" gives 0, which is no limit; "abc", "-5" or a missing key
        // give 300 s, that is 300000 ms. The upper bound of 2000000 s makes 2000000000 ms, which
        // still fits a 32-bit int. Without ABoundedCalls the field keeps its initial 0.
        FCallDeadlineMs = (ok && seconds >= 0 && seconds <= MaxCallDeadlineSeconds ? seconds : DefaultCallDeadlineSeconds) * 1000;
    }
}

TCorbaIntf::~TCorbaIntf() = default;

void TCorbaIntf::BuildLocations(const QString &AServer, const QString &AIniName)
{
    if (!AServer.isEmpty()) {
        const QStringList entries = AServer.split(QLatin1Char(';'));
        const auto build = [&entries](QString &location, const QString &objectName) {
            // An explicit location wins over the one derived from the server list.
            if (!location.isEmpty())
                return;
            QStringList parts;
            // With the server list "a:1;b:2" the session provider gets
            // "corbaloc:iiop:1.2@a:1/SessionProvider;corbaloc:iiop:1.2@b:2/SessionProvider", so
            // each server entry becomes an alternative address of the same object.
            for (const QString &entry : entries)
                parts << QStringLiteral("corbaloc:iiop:1.2@") + entry + QLatin1Char('/') + objectName;
            location = parts.join(QLatin1Char(';'));
        };
        build(FSessionProviderLocation, QStringLiteral("SessionProvider"));
        build(FDataSetProviderLocation, QStringLiteral("DataSetProvider"));
        build(FTransactEngineLocation, QStringLiteral("TransactEngine"));
    }
    // One missing location is enough to refuse the settings; the check also covers an empty server
    // list, for which nothing was built above.
    if (FSessionProviderLocation.isEmpty() || FDataSetProviderLocation.isEmpty() || FTransactEngineLocation.isEmpty())
        throw Exception(QStringLiteral("В ini-файле '%1' не найдены параметры соединения к серверу").arg(platform::FileSystem::DisplayPath(AIniName))
                        + UnknownServerModeNote(AIniName));
}

void TCorbaIntf::EnsureLibrary()
{
    // The ORB provider class stands for the whole library: when it can be created, no file is
    // looked for.
    if (ComClassRegistered(CLASS_ORBProvider))
        return;
    const QString programFolder =
        platform::FileSystem::WindowsPath(QCoreApplication::applicationDirPath()) + QLatin1Char('\\');
    // The program's own folder comes first, so a copy of the library installed beside the program
    // is preferred to the developer's build.
    for (const QString &folder : {programFolder, DeveloperClientFolder}) {
        const QString file = folder + LibraryFileName;
        if (platform::FileSystem::FileExists(file)) {
            RegisterComLibrary(file);
            return;
        }
    }
    throw Exception(QStringLiteral("Необходимая библиотека \"%1\" не найдена!").arg(LibraryFileName));
}

QString TCorbaIntf::GetConnectionMode()
{
    return QStringLiteral("CORBA");
}

// The order matters: the library must be creatable before the first object is, and the ORB is
// initialised and given its SSL settings before the service objects are created. A step that
// raises leaves the members assigned so far in place.
void TCorbaIntf::Connect(const QString &AUserName, bool ACertLogin)
{
    EnsureLibrary();
    FOrb = Create<IORBProvider>(CLASS_ORBProvider, IID_IORBProvider);
    OleCheck(FOrb->Initialize(1), FOrb.Get());

    // A certificate login skips this block even when UseSSL is on. Otherwise the configured
    // provider supplies the files and the key password for this user; the authority file is asked
    // for without a user name.
    if (!ACertLogin && FUseSSL) {
        const TComPtr<ISSLCertificateProvider> provider =
            Supports<ISSLCertificateProvider>(CreateComObjectByName(FSSLCertificateProviderName),
                                              IID_ISSLCertificateProvider);
        const TBStr user(AUserName);
        TBStr keyFile, password, authorityFile, certificateFile;
        OleCheck(provider->GetPrivateKeyFile(user.Get(), keyFile.Out()), provider.Get());
        OleCheck(provider->GetKeyPassword(user.Get(), password.Out()), provider.Get());
        OleCheck(provider->GetAuthorityFile(authorityFile.Out()), provider.Get());
        OleCheck(provider->GetCertificateFile(user.Get(), certificateFile.Out()), provider.Get());

        const TComPtr<IORBSSLSettings> ssl = FOrb.As<IORBSSLSettings>(IID_IORBSSLSettings);
        if (!ssl)
            RaiseHr(E_NOINTERFACE);
        // All four values were fetched beforehand, so a provider that fails leaves the ORB's SSL
        // settings untouched.
        OleCheck(ssl->SetEnabled(VARIANT_TRUE), ssl.Get());
        OleCheck(ssl->SetCertificateFile(certificateFile.Get()), ssl.Get());
        OleCheck(ssl->SetPrivateKeyFile(keyFile.Get()), ssl.Get());
        OleCheck(ssl->SetAuthorityFile(authorityFile.Get()), ssl.Get());
        OleCheck(ssl->SetKeyPassword(password.Get()), ssl.Get());
    }

    FDataSetProvider = Create<IDataSetProvider>(CLASS_DataSetProvider, IID_IDataSetProvider);
    // These two services get the timeout even when it is 0, whereas the session provider below
    // keeps its own timeout unless there is a deadline.
    SetupService(FDataSetProvider.Get(), FDataSetProviderLocation, true, FCallDeadlineMs);

    FTransactEngine = Create<ITransactEngine>(CLASS_TransactEngine, IID_ITransactEngine);
    SetupService(FTransactEngine.Get(), FTransactEngineLocation, true, FCallDeadlineMs);

    // Lets go of the session provider of an earlier Connect before its successor is created,
    // instead of at the assignment.
    FSessionProvider.Reset();
    FSessionProvider = Create<ISessionProvider>(CLASS_SessionProvider, IID_ISessionProvider);
    SetupService(FSessionProvider.Get(), FSessionProviderLocation, false, FCallDeadlineMs);
}

void TCorbaIntf::Disconnect()
{
    // Must precede the resets: SetSessionID skips null pointers, so afterwards the zero would
    // reach no object.
    SetSessionID(0);
    FDataSetProvider.Reset();
    FTransactEngine.Reset();
    FSessionProvider.Reset();
    FOrb.Reset();
}

// Objects that do not exist are passed over, so the call is allowed before Connect and does
// nothing then. The identifier 4294967301 (0x100000005) is passed on as 5, and 0xFFFFFFFF as -1,
// the same 32 bits read as signed.
void TCorbaIntf::SetSessionID(qint64 ASessionID)
{
    // The library keeps 32-bit identifiers: the low half goes.
    const auto id = std::int32_t(quint32(quint64(ASessionID) & 0xFFFFFFFFu));
    if (FSessionProvider)
        OleCheck(FSessionProvider->SetSessionID(id), FSessionProvider.Get());
    if (FTransactEngine)
        OleCheck(FTransactEngine->SetSessionID(id), FTransactEngine.Get());
    if (FDataSetProvider)
        OleCheck(FDataSetProvider->SetSessionID(id), FDataSetProvider.Get());
}

// Gives the transaction engine the deadline Connect gave it, 0 when calls are unbounded; without
// an engine it does nothing.
void TCorbaIntf::BeforeLogout()
{
    if (FTransactEngine)
        OleCheck(FTransactEngine->SetCallTimeout(FCallDeadlineMs), FTransactEngine.Get());
}

// The holder owns the reference and the returned pointer borrows it, so the caller must keep the
// holder alive for as long as it uses the pointer.
ITransactEngineEx *TCorbaIntf::transactEngineEx(TComPtr<ITransactEngineEx> &holder) const
{
    holder = FTransactEngine.As<ITransactEngineEx>(IID_ITransactEngineEx);
    if (!holder)
        throw Exception(QStringLiteral("Ошибка получения интерфейса ITransactEngineEx"));
    return holder.Get();
}

// Takes over a block the library allocated and returns its text, unpacked when it carries the
// compression marker. A null block or a size of 0 gives an empty string.
QString TCorbaIntf::readBlock(std::int32_t size, std::uint8_t *block)
{
    // The block is freed whatever happens to the copy.
    const auto release = qScopeGuard([block] { CoTaskMemFree(block); });
    const qint64 limit = AnswerLimit();
    // Checked before the copy, so an oversized answer costs no second buffer. The same limit is
    // passed to DecompressBytes, since a small block can unpack to a very large one.
    if (size > limit)
        throw EAnswerTooLarge(QStringLiteral("ITransactEngineEx"), limit);
    QByteArray bytes;
    if (block && size > 0)
        bytes = QByteArray(reinterpret_cast<const char *>(block), size);
    try {
        DecompressBytes(bytes, limit);
    } catch (const EZUnpackLimitExceeded &) {
        // This handler has to stand first: the limit exception derives from EZDecompressionError
        // and would otherwise be reported as a damaged block.
        throw EAnswerTooLarge(QStringLiteral("ITransactEngineEx"), limit);
    } catch (EZDecompressionError &e) {
        // Changes the caught object itself, and the bare throw passes it on with its type kept.
        e.SetMessage(QStringLiteral("Ответ сервера начинается с \"gzipv2\", но сжатый блок повреждён: ") + e.Message());
        throw;
    }
    return QString::fromUtf8(bytes);
}

void TCorbaIntf::ProcessJob(const QString &ATask, bool ACompressed, QString &AResult)
{
    QByteArray bytes = Utf8Bytes(ATask);
    // The flag permits compression rather than forcing it: CompressBytes leaves a task of 8192
    // bytes or fewer plain.
    if (ACompressed)
        CompressBytes(bytes);
    TComPtr<ITransactEngineEx> holder;
    ITransactEngineEx *engine = transactEngineEx(holder);
    std::int32_t size = 0;
    std::uint8_t *block = nullptr;
    const HRESULT hr = engine->ProcessJob(std::int32_t(bytes.size()),
                                          reinterpret_cast<const std::uint8_t *>(bytes.constData()), &size, &block);
    // readBlock, which normally frees the block, is not reached on failure, so the block is
    // released here before OleCheck raises. The pointer starts as null, which CoTaskMemFree
    // ignores.
    if (FAILED(hr)) {
        CoTaskMemFree(block);
        OleCheck(hr, engine);
    }
    AResult = readBlock(size, block);
}

int TCorbaIntf::StartJob(const QString &ATask)
{
    ITransactEngine *engine = Need(FTransactEngine);
    std::int32_t jobId = 0;
    // The temporary TBStr lives until the end of the whole expression, so the text stays valid
    // during the call.
    OleCheck(engine->StartJob(TBStr(ATask).Get(), &jobId), engine);
    return jobId;
}

bool TCorbaIntf::CancelJob(int AJob_ID)
{
    ITransactEngine *engine = Need(FTransactEngine);
    VARIANT_BOOL cancelled = VARIANT_FALSE;
    OleCheck(engine->CancelJob(AJob_ID, &cancelled), engine);
    // COM's true is -1, not 1, hence the comparison with zero.
    return cancelled != 0;
}

// AData is assigned last: a failed call or a variant type VariantText refuses raises and leaves it
// as it was.
void TCorbaIntf::GetJobStatus(int AJob_ID, QString &AData)
{
    ITransactEngine *engine = Need(FTransactEngine);
    VARIANT data;
    const auto clear = qScopeGuard([&data] { VariantClear(&data); });
    OleCheck(engine->GetJobStatus(AJob_ID, &data), engine);
    AData = VariantText(data);
}

// The answer block is owned as in ProcessJob: freed here when the call fails, handed to readBlock
// when it succeeds.
void TCorbaIntf::FetchJob(int AJob_ID, QString &AData)
{
    TComPtr<ITransactEngineEx> holder;
    ITransactEngineEx *engine = transactEngineEx(holder);
    std::int32_t size = 0;
    std::uint8_t *block = nullptr;
    const HRESULT hr = engine->FetchJob(AJob_ID, &size, &block);
    if (FAILED(hr)) {
        CoTaskMemFree(block);
        OleCheck(hr, engine);
    }
    AData = readBlock(size, block);
}

void TCorbaIntf::GetMetadata(const QString &AProviderName, QString &AData)
{
    IDataSetProvider *provider = Need(FDataSetProvider);
    VARIANT data;
    const auto clear = qScopeGuard([&data] { VariantClear(&data); });
    OleCheck(provider->GetMetadata(TBStr(AProviderName).Get(), &data), provider);
    AData = VariantText(data);
}

void InstallCorbaConnectionFactory(bool ABoundedCalls)
{
    // The flag is captured by value because the factory outlives this call. Settings are read when
    // a connection is created, not at installation.
    SetCorbaConnectionFactory([ABoundedCalls](TMemIniFile *AIniFile) -> INServerConnectionPtr {
        return std::make_shared<TCorbaIntf>(AIniFile, ABoundedCalls);
    });
}
