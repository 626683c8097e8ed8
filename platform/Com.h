#pragma once
// The component object runtime that the program relies on: identifiers in
// their braced text form, the system's texts for result codes, loading and
// unloading component libraries, reading their type libraries, and creating
// objects of classes registered in the registry: the key
// HKEY_CURRENT_USER\Software\Classes\CLSID\{id}\InprocServer32 of a class
// names its library file in its default value.
//
// A component library is a shared object that exports DllGetClassObject and
// ComGetTypeLib (platform/ComTypes.h); the file's extension does not matter.
// There is nothing to initialise per thread.
#include "platform/ComTypes.h"

#include <QList>
#include <QString>

namespace platform::Com {

constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3u);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
QString GUIDToString(const TGUID &guid);
// Reads the braced form (hexadecimal digits in either case); false for any
// other text.
bool TryStringToGUID(const QString &text, TGUID &guid);
// Raises EOleSysError CO_E_CLASSSTRING for a malformed text.
TGUID StringToGUID(const QString &text);

// The system's text for a result code.
QString ComErrorMessage(HRESULT hr);
// Raises EOleSysError for a failure result. Its message is the reason that
// source recorded for this thread (IComErrorInfo) when it gives one, else the
// system's text for hr.
void OleCheck(HRESULT hr, IUnknown *source = nullptr);

// Loaded modules. A handle names a module as long as it stays loaded.
using ModuleHandle = void *;
// The module of that file when the process has it loaded; takes no reference.
ModuleHandle FindLoadedModule(const QString &nativePath);
// Loads the file (one more reference); null and the system's text in
// errorText on failure.
ModuleHandle LoadModule(const QString &nativePath, QString *errorText);
// The exported symbol, or null and the system's text.
void *ModuleSymbol(ModuleHandle module, const char *name, QString *errorText);
// Drops one reference; the module goes when the last one does.
bool FreeModule(ModuleHandle module);

struct TTypeInfo {
    TYPEKIND Kind = TKIND_COCLASS;
    QString Name;
    TGUID Guid;
};
struct TTypeLib {
    QString Name;
    QList<TTypeInfo> Types; // index order
};
// Reads the type library of a component file. The file is loaded for the
// reading only. Raises EOleSysError TYPE_E_CANTLOADLIBRARY with the system's
// text when the file cannot be loaded or carries no type library.
TTypeLib LoadTypeLib(const QString &nativePath);

// Creates an object of a class registered in the registry, in-process from
// the library file its InprocServer32 key names. REGDB_E_CLASSNOTREG when
// there is no such registration; other failures keep their own code.
HRESULT CoCreateInstance(const TGUID &classId, const TGUID &iid, void **object);
// The registry key of a class registration, relative to HKEY_CURRENT_USER.
QString ClassRegistrationKey(const TGUID &classId);

} // namespace platform::Com
