#include "platform/Com.h"

#include "base/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"

#include <QScopeGuard>

namespace platform::Com {

QString GUIDToString(const TGUID &g)
{
    QString text = QStringLiteral("{%1-%2-%3-").arg(g.D1, 8, 16, QLatin1Char('0'))
                       .arg(g.D2, 4, 16, QLatin1Char('0'))
                       .arg(g.D3, 4, 16, QLatin1Char('0'));
    for (int i = 0; i < 8; ++i) {
        if (i == 2)
            text += QLatin1Char('-');
        text += QStringLiteral("%1").arg(g.D4[i], 2, 16, QLatin1Char('0'));
    }
    text += QLatin1Char('}');
    return text.toUpper();
}

bool TryStringToGUID(const QString &text, TGUID &guid)
{
    // {8-4-4-4-12}: 38 characters with the braces.
    if (text.size() != 38 || text.front() != QLatin1Char('{') || text.back() != QLatin1Char('}'))
        return false;
    for (int dash : {9, 14, 19, 24})
        if (text.at(dash) != QLatin1Char('-'))
            return false;
    auto hex = [&](int from, int count, bool &ok) -> quint64 {
        const QStringView part = QStringView(text).mid(from, count);
        for (QChar c : part)
            if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
                ok = false;
        return ok ? part.toULongLong(nullptr, 16) : 0;
    };
    bool ok = true;
    TGUID g;
    g.D1 = std::uint32_t(hex(1, 8, ok));
    g.D2 = std::uint16_t(hex(10, 4, ok));
    g.D3 = std::uint16_t(hex(15, 4, ok));
    g.D4[0] = std::uint8_t(hex(20, 2, ok));
    g.D4[1] = std::uint8_t(hex(22, 2, ok));
    for (int i = 0; i < 6; ++i)
        g.D4[2 + i] = std::uint8_t(hex(25 + 2 * i, 2, ok));
    if (ok)
        guid = g;
    return ok;
}

TGUID StringToGUID(const QString &text)
{
    TGUID guid;
    if (!TryStringToGUID(text, guid))
        throw EOleSysError(ComErrorMessage(CO_E_CLASSSTRING), CO_E_CLASSSTRING);
    return guid;
}

QString ComErrorMessage(HRESULT hr)
{
    switch (hr) {
    case E_NOTIMPL: return QStringLiteral("Не реализовано");
    case E_NOINTERFACE: return QStringLiteral("Интерфейс не поддерживается");
    case E_POINTER: return QStringLiteral("Недопустимый указатель");
    case E_ABORT: return QStringLiteral("Операция прервана");
    case E_FAIL: return QStringLiteral("Неопознанная ошибка");
    case E_UNEXPECTED: return QStringLiteral("Разрушительный сбой");
    case E_OUTOFMEMORY: return QStringLiteral("Недостаточно памяти для завершения операции.");
    case E_INVALIDARG: return QStringLiteral("Параметр задан неверно.");
    case CLASS_E_NOAGGREGATION: return QStringLiteral("Класс не поддерживает агрегацию");
    case CLASS_E_CLASSNOTAVAILABLE: return QStringLiteral("Фабрика класса не может предоставить запрошенный класс");
    case REGDB_E_CLASSNOTREG: return QStringLiteral("Класс не зарегистрирован");
    case TYPE_E_CANTLOADLIBRARY: return QStringLiteral("Ошибка при загрузке библиотеки типов/DLL.");
    case RPC_E_DISCONNECTED: return QStringLiteral("Объект, вызванный клиентом, отсоединился от клиента.");
    case RPC_S_SERVER_UNAVAILABLE: return QStringLiteral("Сервер RPC недоступен.");
    case RPC_S_CALL_FAILED: return QStringLiteral("Сбой при удаленном вызове процедуры.");
    case DISP_E_TYPEMISMATCH: return QStringLiteral("Несоответствие типа.");
    case CO_E_CLASSSTRING: return QStringLiteral("Недопустимая строка с идентификатором класса");
    default:
        return QStringLiteral("Неизвестная ошибка 0x") + QString::number(quint32(hr), 16).rightJustified(8, QLatin1Char('0')).toUpper();
    }
}

void OleCheck(HRESULT hr, IUnknown *source)
{
    if (SUCCEEDED(hr))
        return;
    QString text;
    if (source) {
        TComPtr<IComErrorInfo> info = TComPtr<IUnknown>(source).As<IComErrorInfo>(IID_IComErrorInfo);
        TBStr description;
        if (info && info->GetErrorDescription(description.Out()) == S_OK)
            text = description.ToString();
    }
    if (text.isEmpty())
        text = ComErrorMessage(hr);
    throw EOleSysError(text, hr);
}

TTypeLib LoadTypeLib(const QString &nativePath)
{
    QString error;
    ModuleHandle module = LoadModule(nativePath, &error);
    if (!module)
        throw EOleSysError(error, TYPE_E_CANTLOADLIBRARY);
    const auto unload = qScopeGuard([module] { FreeModule(module); });
    auto getTypeLib = reinterpret_cast<TComGetTypeLib>(ModuleSymbol(module, ComGetTypeLibName, &error));
    if (!getTypeLib)
        throw EOleSysError(ComErrorMessage(TYPE_E_CANTLOADLIBRARY) + QLatin1Char(' ') + error,
                           TYPE_E_CANTLOADLIBRARY);
    const char *name = nullptr;
    const ComTypeInfo *types = nullptr;
    int count = 0;
    const HRESULT hr = getTypeLib(&name, &types, &count);
    if (FAILED(hr))
        throw EOleSysError(ComErrorMessage(hr), hr);
    TTypeLib lib;
    lib.Name = QString::fromUtf8(name ? name : "");
    // The strings belong to the module, which goes away below: copy them.
    for (int i = 0; types && i < count; ++i)
        lib.Types.append({types[i].Kind, QString::fromUtf8(types[i].Name ? types[i].Name : ""), types[i].Guid});
    return lib;
}

QString ClassRegistrationKey(const TGUID &classId)
{
    return QStringLiteral("\\Software\\Classes\\CLSID\\") + GUIDToString(classId) + QStringLiteral("\\InprocServer32");
}

HRESULT CoCreateInstance(const TGUID &classId, const TGUID &iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    QString file;
    try {
        TRegistry registry(KEY_READ);
        registry.SetRootKey(RegHive::CurrentUser);
        if (!registry.OpenKeyReadOnly(ClassRegistrationKey(classId)) || !registry.ValueExists(QString()))
            return REGDB_E_CLASSNOTREG;
        file = registry.ReadString(QString());
    } catch (const Exception &) {
        return REGDB_E_CLASSNOTREG;
    }
    if (file.isEmpty())
        return REGDB_E_CLASSNOTREG;

    file = FileSystem::NativePath(file);
    QString error;
    ModuleHandle module = FindLoadedModule(file);
    if (!module)
        module = LoadModule(file, &error);
    if (!module)
        return TYPE_E_CANTLOADLIBRARY;
    auto getClassObject = reinterpret_cast<TDllGetClassObject>(ModuleSymbol(module, DllGetClassObjectName, &error));
    if (!getClassObject)
        return CLASS_E_CLASSNOTAVAILABLE;
    TComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(&classId, &IID_IClassFactory, factory.Out());
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_POINTER;
    return factory->CreateInstance(nullptr, iid, object);
}

} // namespace platform::Com
