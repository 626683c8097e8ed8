#include "common/ComObj.h"

#include "base/Exception.h"
#include "common/Conversions.h"
#include "platform/Com.h"
#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>

namespace {

// The loader gives a text, not a code; these are the codes the system
// reports for a module that cannot be loaded and a missing entry point.
constexpr int ModuleNotLoadedCode = 126;
constexpr int EntryPointMissingCode = 127;

struct TComClassTables {
    QHash<QString, TGUID> Names; // LIBRARY.CLASS in upper case
    QHash<TGUID, QString> Files; // full native path of the library
};

TComClassTables &Tables()
{
    static TComClassTables tables;
    return tables;
}

// Library files are kept as full native paths, so that a later change of the
// current directory does not change which file a class comes from.
QString FullNativePath(const QString &fileName)
{
    return QFileInfo(platform::FileSystem::NativePath(fileName)).absoluteFilePath();
}

QString NotRegisteredText(const QString &what)
{
    return QStringLiteral("Класс ") + what + QStringLiteral(" не зарегистрирован.");
}

TComPtr<IUnknown> CreateFromFile(const QString &file, const TGUID &classId)
{
    using namespace platform::Com;
    QString error;
    ModuleHandle module = FindLoadedModule(file);
    if (!module)
        module = LoadModule(file, &error);
    if (!module)
        throw EOSError(error, ModuleNotLoadedCode);
    // Once an object has come from it the library stays loaded.
    auto getClassObject = reinterpret_cast<TDllGetClassObject>(ModuleSymbol(module, DllGetClassObjectName, &error));
    if (!getClassObject)
        throw EOSError(error, EntryPointMissingCode);
    TComPtr<IClassFactory> factory;
    const HRESULT hr = getClassObject(&classId, &IID_IClassFactory, factory.Out());
    if (hr != S_OK || !factory)
        throw EOleSysError(
            QStringLiteral("Не найдена подходящая class factory. Возможно, класс неправильно зарегистрирован"),
            hr != S_OK ? hr : E_POINTER);
    TComPtr<IUnknown> object;
    OleCheck(factory->CreateInstance(nullptr, IID_IUnknown, object.Out()), factory.Get());
    if (!object)
        throw EOleSysError(ComErrorMessage(E_POINTER), E_POINTER);
    return object;
}

} // namespace

void RegisterComLibrary(const QString &fileName)
{
    const QString file = FullNativePath(fileName);
    const platform::Com::TTypeLib lib = platform::Com::LoadTypeLib(file);
    const QLocale locale;
    TComClassTables &tables = Tables();
    for (const platform::Com::TTypeInfo &type : lib.Types) {
        if (type.Kind != TKIND_COCLASS)
            continue;
        tables.Names.insert(locale.toUpper(lib.Name + QLatin1Char('.') + type.Name), type.Guid);
        tables.Files.insert(type.Guid, file);
    }
}

void RegisterComLibraries(const QString &folder, const QString &mask)
{
    const QString normalMask = NormalizePath(mask);
    const QString normalFolder = IncludeTrailingSeparator(NormalizePath(folder));
    // A mask may carry a folder part of its own ("ocx\*.ocx").
    const int slash = normalMask.lastIndexOf(QLatin1Char('\\'));
    const QString searchFolder = normalFolder + normalMask.left(slash + 1);
    const QString namePattern = normalMask.mid(slash + 1);
    for (const platform::TFindEntry &entry : platform::FileSystem::FindFiles(searchFolder, namePattern))
        RegisterComLibrary(searchFolder + entry.Name);
}

TComPtr<IUnknown> CreateComObjectByName(const QString &name)
{
    const auto it = Tables().Names.constFind(QLocale().toUpper(name));
    if (it == Tables().Names.cend())
        throw EOleSysError(NotRegisteredText(name), REGDB_E_CLASSNOTREG);
    return CreateComObjectByGUID(*it);
}

TComPtr<IUnknown> CreateComObjectByGUID(const TGUID &classId)
{
    const auto it = Tables().Files.constFind(classId);
    if (it != Tables().Files.cend()) {
        const QString file = *it;
        try {
            return CreateFromFile(file, classId);
        } catch (Exception &e) {
            e.SetMessage(e.Message() + QStringLiteral("\r\rОшибка при создании COM-объекта:\rБиблиотека: ") + file
                         + QStringLiteral("\rКласс: ") + platform::Com::GUIDToString(classId));
            throw;
        }
    }
    TComPtr<IUnknown> object;
    const HRESULT hr = platform::Com::CoCreateInstance(classId, IID_IUnknown, object.Out());
    if (FAILED(hr) || !object)
        throw EOleSysError(NotRegisteredText(platform::Com::GUIDToString(classId)),
                           FAILED(hr) ? hr : REGDB_E_CLASSNOTREG);
    return object;
}

bool ComClassRegistered(const TGUID &classId)
{
    return Tables().Files.contains(classId);
}

QString ComClassFile(const TGUID &classId)
{
    return Tables().Files.value(classId);
}

void UnloadComLibrary(const QString &fileName)
{
    if (platform::Com::ModuleHandle module = platform::Com::FindLoadedModule(FullNativePath(fileName)))
        platform::Com::FreeModule(module);
}

void ResetComTables()
{
    Tables().Names.clear();
    Tables().Files.clear();
}
