#pragma once
// One registry key, the section, as a settings store: a root path and a
// section name under a chosen hive, with typed reads and writes.
//
// The key of the section is RootSection + Section. Empty path components
// (a root such as "\Software\Pelmar\ClientUpdater\\" built from an empty
// registry name) count as absent, so such a root names the same key as its
// single-backslash form.
//
// Reads open the section (creating it when missing) and leave it open; the
// next Open, a write, Close or the destructor closes it. Writes always close
// the key afterwards. Errors of the underlying accessor (a value of another
// kind, a failed write) propagate as ERegistryException.
#include "common/Conversions.h"
#include "platform/Registry.h"

#include <QByteArray>
#include <QString>
#include <memory>

enum TTypeSection { tHKEY_LOCAL_MACHINE, tHKEY_CURRENT_USER };
enum TTypeAccess { tKEY_ALL_ACCESS, tKEY_READ, tKEY_WRITE };

class TQvRegistry {
public:
    // Root "\Software\", HKEY_CURRENT_USER, all access, no section.
    TQvRegistry();
    explicit TQvRegistry(const QString &aSection);
    ~TQvRegistry();
    TQvRegistry(const TQvRegistry &) = delete;
    TQvRegistry &operator=(const TQvRegistry &) = delete;

    platform::TRegistry &Reg() { return *FReg; }

    QString RootSection() const { return FRootSection; }
    // A non-empty root gets a closing "\" when it lacks one.
    void SetRootSection(const QString &value);
    QString Section() const { return FSection; }
    void SetSection(const QString &value) { FSection = value; }
    TTypeSection TypeSection() const { return FTypeSection; }
    void SetTypeSection(TTypeSection value);
    TTypeAccess TypeAccess() const { return FTypeAccess; }
    void SetTypeAccess(TTypeAccess value);

    // Empty: no change; "Empty" in any letter case: no section; else the section.
    void SetSectionWithRules(const QString &aSection);

    // Closes the open key and opens (creating when missing) the section;
    // raises Exception "Impossible to open section in the registry, the path:  %s".
    void Open();
    // Opens the section for reading only and never creates it: false when
    // the section, or the hive's database, is not there. A database that is
    // there but cannot be used raises the error of Open.
    bool OpenExisting();
    void Close();
    // "HKEY_CURRENT_USER\Software\...\Updater", empty parts left out.
    QString KeyName() const;
    // The database file of the hive (native form).
    QString FileName() const;
    QString GetRootKeyName() const;
    // Raises Exception "Parameter %s not found in the registry, the path: %s"
    // when the open key has no such value.
    void CheckValueExists(const QString &Name) const;
    bool ValueExists(const QString &Name);
    bool DeleteKey();
    // Acts on the key open at the moment; false when none is open.
    bool DeleteValue(const QString &Name);

    // Reads of a value that must exist.
    bool ReadBool(const QString &Name);
    double ReadCurrency(const QString &Name);
    TDateTime ReadDate(const QString &Name);
    TDateTime ReadDateTime(const QString &Name);
    double ReadFloat(const QString &Name);
    int ReadInteger(const QString &Name);
    QString ReadString(const QString &Name);
    TDateTime ReadTime(const QString &Name);
    // Copies the binary value into Buffer and returns its size; a value larger
    // than BufSize raises the accessor's data-type error.
    int ReadBinaryData(const QString &Name, void *Buffer, int BufSize);
    QByteArray ReadBinaryData(const QString &Name);

    // Reads that give Default when the value is missing.
    bool ReadBool(const QString &Name, bool Default);
    double ReadCurrency(const QString &Name, double Default);
    TDateTime ReadDate(const QString &Name, TDateTime Default);
    TDateTime ReadDateTime(const QString &Name, TDateTime Default);
    double ReadFloat(const QString &Name, double Default);
    int ReadInteger(const QString &Name, int Default);
    QString ReadString(const QString &Name, const QString &Default);
    TDateTime ReadTime(const QString &Name, TDateTime Default);

    void WriteBool(const QString &Name, bool Value);
    // Currency is kept as the amount times 10000 in a 64-bit integer.
    void WriteCurrency(const QString &Name, double Value);
    void WriteDate(const QString &Name, TDateTime Value);
    void WriteDateTime(const QString &Name, TDateTime Value);
    void WriteFloat(const QString &Name, double Value);
    void WriteInteger(const QString &Name, int Value);
    void WriteString(const QString &Name, const QString &Value);
    void WriteExpandString(const QString &Name, const QString &Value);
    void WriteTime(const QString &Name, TDateTime Value);
    void WriteBinaryData(const QString &Name, const void *Buffer, int BufSize);
    void WriteBinaryData(const QString &Name, const QByteArray &Value);

    // The absolute key path handed to the accessor.
    QString SectionKey() const;

private:
    QString displayPath() const;
    void openChecked(const QString &Name);
    template <typename Write> void writeAndClose(Write write);

    std::unique_ptr<platform::TRegistry> FReg;
    QString FSection;
    TTypeSection FTypeSection = tHKEY_CURRENT_USER;
    TTypeAccess FTypeAccess = tKEY_ALL_ACCESS;
    QString FRootSection;
};
