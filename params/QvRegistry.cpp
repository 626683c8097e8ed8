/*
 * Each key access goes through one accessor, FReg. The setters store the root and the section as
 * text, and SectionKey joins them afresh whenever a key is opened, so a change of section reaches
 * the registry only at the next opening. Reads with or without a default call Open and leave the
 * key open, while writes pass through writeAndClose, which closes it even when the write raises.
 * Dates and times travel as floating-point values and currency as a scaled integer.
 */
#include "params/QvRegistry.h"

#include "base/Exception.h"
#include "common/Log.h"

#include <QStringList>
#include <cmath>
#include <cstring>

namespace {
const QChar Separator = QLatin1Char('\\');
} // namespace

// Opens no key yet. The full access requested here matches the initial value of FTypeAccess, which
// SetTypeAccess relies on when it skips an unchanged value.
TQvRegistry::TQvRegistry()
    : FReg(std::make_unique<platform::TRegistry>(platform::KEY_ALL_ACCESS))
{
    FReg->SetRootKey(platform::RegHive::CurrentUser);
    SetRootSection(QStringLiteral("\\Software\\"));
}

TQvRegistry::TQvRegistry(const QString &aSection) : TQvRegistry()
{
    FSection = aSection;
}

TQvRegistry::~TQvRegistry()
{
    FReg->CloseKey();
}

// Only the text changes; a key that is already open stays open until the next Open or Close. The
// closing separator matters because SectionKey appends the section directly: without it
// "\Software" and "Params" would run together as "\SoftwareParams". An empty root stays empty.
void TQvRegistry::SetRootSection(const QString &value)
{
    FRootSection = value;
    if (!FRootSection.isEmpty() && !FRootSection.endsWith(Separator))
        FRootSection += Separator;
}

void TQvRegistry::SetTypeSection(TTypeSection value)
{
    FTypeSection = value;
    FReg->SetRootKey(value == tHKEY_LOCAL_MACHINE ? platform::RegHive::LocalMachine
                                                  : platform::RegHive::CurrentUser);
}

void TQvRegistry::SetTypeAccess(TTypeAccess value)
{
    // Returning early is sound only while FTypeAccess mirrors the accessor, so access changed
    // directly through Reg() would go unnoticed here.
    if (value == FTypeAccess)
        return;
    FTypeAccess = value;
    switch (value) {
    case tKEY_READ:
        FReg->SetAccess(platform::KEY_READ);
        break;
    case tKEY_WRITE:
        FReg->SetAccess(platform::KEY_WRITE);
        break;
    default:
        FReg->SetAccess(platform::KEY_ALL_ACCESS);
        break;
    }
}

void TQvRegistry::SetSectionWithRules(const QString &aSection)
{
    if (aSection.isEmpty())
        return;
    if (aSection.compare(QLatin1String("Empty"), Qt::CaseInsensitive) == 0)
        FSection.clear();
    else
        FSection = aSection;
}

QString TQvRegistry::SectionKey() const
{
    // The root and the section are both relative to the hive; joining only the
    // non-empty parts keeps "\\" from an empty registry name out of the key.
    const QStringList parts = (FRootSection + FSection).split(Separator, Qt::SkipEmptyParts);
    // The result starts with one separator and ends without one: the root "\Software\A\\" with the
    // section "B" gives "\Software\A\B". When root and section are both empty, a lone "\" remains.
    return Separator + parts.join(Separator);
}

QString TQvRegistry::displayPath() const
{
    // Shows the root and section as they were set, doubled separators included, whereas KeyName
    // shows the joined form that is really opened.
    return GetRootKeyName() + FRootSection + FSection;
}

QString TQvRegistry::GetRootKeyName() const
{
    return FReg->RootKey() == platform::RegHive::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                                              : QStringLiteral("HKEY_CURRENT_USER");
}

void TQvRegistry::Open()
{
    // Closing first ensures that a failed opening does not leave the previous section open for
    // later calls to act on by mistake.
    FReg->CloseKey();
    if (!FReg->OpenKey(SectionKey(), true)) {
        // The fixed message names the key only; the one who repairs a
        // damaged database needs its file and the reason.
        if (!FReg->StoreProblem().isEmpty())
            LogDiagnostic(QStringLiteral("Registry database cannot be used: ") + FReg->StoreProblem());
        throw Exception(QStringLiteral("Impossible to open section in the registry, the path:  %1")
                            .arg(displayPath()));
    }
}

bool TQvRegistry::OpenExisting()
{
    FReg->CloseKey();
    if (FReg->OpenKeyReadOnly(SectionKey()))
        return true;
    // A failed opening has two meanings, told apart by StoreProblem: an empty text means that the
    // section is simply absent, which callers may treat as normal, while a filled one is logged
    // and raised.
    if (FReg->StoreProblem().isEmpty())
        return false;
    LogDiagnostic(QStringLiteral("Registry database cannot be used: ") + FReg->StoreProblem());
    throw Exception(QStringLiteral("Impossible to open section in the registry, the path:  %1").arg(KeyName()));
}

QString TQvRegistry::KeyName() const
{
    return GetRootKeyName() + SectionKey();
}

QString TQvRegistry::FileName() const
{
    return platform::RegistryFileName(FReg->RootKey());
}

void TQvRegistry::Close()
{
    FReg->CloseKey();
}

void TQvRegistry::CheckValueExists(const QString &Name) const
{
    // Looks only at the key open at the moment and opens nothing itself, so openChecked calls Open
    // first.
    if (!FReg->ValueExists(Name))
        throw Exception(QStringLiteral("Parameter %1 not found in the registry, the path: %2")
                            .arg(Name, displayPath()));
}

bool TQvRegistry::ValueExists(const QString &Name)
{
    // The section is created when missing, even for this query, and stays open afterwards, so a
    // following DeleteValue acts on it.
    Open();
    return FReg->ValueExists(Name);
}

bool TQvRegistry::DeleteKey()
{
    // The section may be the open key; it must not stay open once gone.
    FReg->CloseKey();
    return FReg->DeleteKey(SectionKey());
}

bool TQvRegistry::DeleteValue(const QString &Name)
{
    return FReg->DeleteValue(Name);
}

// Common start of the reads without a default. On return the section is open and holds the value,
// so the accessor's typed read can follow directly.
void TQvRegistry::openChecked(const QString &Name)
{
    Open();
    CheckValueExists(Name);
}

bool TQvRegistry::ReadBool(const QString &Name)
{
    openChecked(Name);
    return FReg->ReadBool(Name);
}

double TQvRegistry::ReadCurrency(const QString &Name)
{
    openChecked(Name);
    // The stored integer counts ten-thousandths: 123450 is returned as 12.345.
    return static_cast<double>(FReg->ReadCurrencyRaw(Name)) / 10000.0;
}

TDateTime TQvRegistry::ReadDate(const QString &Name)
{
    // Nothing is cut off: a stored value that carries a time of day comes back with it, and
    // ReadTime likewise keeps a date part.
    return ReadFloat(Name);
}

TDateTime TQvRegistry::ReadDateTime(const QString &Name)
{
    return ReadFloat(Name);
}

double TQvRegistry::ReadFloat(const QString &Name)
{
    openChecked(Name);
    return FReg->ReadFloat(Name);
}

int TQvRegistry::ReadInteger(const QString &Name)
{
    openChecked(Name);
    return FReg->ReadInteger(Name);
}

QString TQvRegistry::ReadString(const QString &Name)
{
    openChecked(Name);
    return FReg->ReadString(Name);
}

TDateTime TQvRegistry::ReadTime(const QString &Name)
{
    return ReadFloat(Name);
}

QByteArray TQvRegistry::ReadBinaryData(const QString &Name)
{
    openChecked(Name);
    return FReg->ReadBinaryData(Name);
}

int TQvRegistry::ReadBinaryData(const QString &Name, void *Buffer, int BufSize)
{
    const QByteArray data = ReadBinaryData(Name);
    // The size is checked before copying, so Buffer is untouched when this raises. On success the
    // bytes beyond the returned size keep their old content.
    if (data.size() > BufSize)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(Name));
    // An empty value copies nothing and returns 0, so Buffer is not used in that case.
    if (!data.isEmpty())
        std::memcpy(Buffer, data.constData(), static_cast<size_t>(data.size()));
    return static_cast<int>(data.size());
}

bool TQvRegistry::ReadBool(const QString &Name, bool Default)
{
    Open();
    // Default replaces only a missing value; one that exists but is of another kind still raises
    // from the accessor.
    return FReg->ValueExists(Name) ? FReg->ReadBool(Name) : Default;
}

double TQvRegistry::ReadCurrency(const QString &Name, double Default)
{
    Open();
    return FReg->ValueExists(Name) ? static_cast<double>(FReg->ReadCurrencyRaw(Name)) / 10000.0 : Default;
}

TDateTime TQvRegistry::ReadDate(const QString &Name, TDateTime Default)
{
    return ReadFloat(Name, Default);
}

TDateTime TQvRegistry::ReadDateTime(const QString &Name, TDateTime Default)
{
    return ReadFloat(Name, Default);
}

double TQvRegistry::ReadFloat(const QString &Name, double Default)
{
    Open();
    return FReg->ValueExists(Name) ? FReg->ReadFloat(Name) : Default;
}

int TQvRegistry::ReadInteger(const QString &Name, int Default)
{
    Open();
    return FReg->ValueExists(Name) ? FReg->ReadInteger(Name) : Default;
}

QString TQvRegistry::ReadString(const QString &Name, const QString &Default)
{
    Open();
    return FReg->ValueExists(Name) ? FReg->ReadString(Name) : Default;
}

TDateTime TQvRegistry::ReadTime(const QString &Name, TDateTime Default)
{
    return ReadFloat(Name, Default);
}

template <typename Write> void TQvRegistry::writeAndClose(Write write)
{
    // Stands outside the try block because a failed Open leaves no key to close.
    Open();
    try {
        write(*FReg);
    } catch (...) {
        // Closes the key before passing the error on, so a failed write leaves the same closed
        // state as a successful one.
        FReg->CloseKey();
        throw;
    }
    FReg->CloseKey();
}

void TQvRegistry::WriteBool(const QString &Name, bool Value)
{
    writeAndClose([&](platform::TRegistry &reg) { reg.WriteBool(Name, Value); });
}

void TQvRegistry::WriteCurrency(const QString &Name, double Value)
{
    // Rounds to the nearest ten-thousandth, since truncating could lose a unit when the product
    // falls just below a whole number. For example, 12.34567 becomes 123457 and reads back as
    // 12.3457.
    const qint64 raw = std::llround(Value * 10000.0);
    writeAndClose([&](platform::TRegistry &reg) { reg.WriteCurrencyRaw(Name, raw); });
}

void TQvRegistry::WriteDate(const QString &Name, TDateTime Value)
{
    WriteFloat(Name, Value);
}

void TQvRegistry::WriteDateTime(const QString &Name, TDateTime Value)
{
    WriteFloat(Name, Value);
}

void TQvRegistry::WriteFloat(const QString &Name, double Value)
{
    writeAndClose([&](platform::TRegistry &reg) { reg.WriteFloat(Name, Value); });
}

void TQvRegistry::WriteInteger(const QString &Name, int Value)
{
    writeAndClose([&](platform::TRegistry &reg) { reg.WriteInteger(Name, Value); });
}

void TQvRegistry::WriteString(const QString &Name, const QString &Value)
{
    writeAndClose([&](platform::TRegistry &reg) { reg.WriteString(Name, Value); });
}

void TQvRegistry::WriteExpandString(const QString &Name, const QString &Value)
{
    writeAndClose([&](platform::TRegistry &reg) { reg.WriteExpandString(Name, Value); });
}

void TQvRegistry::WriteTime(const QString &Name, TDateTime Value)
{
    WriteFloat(Name, Value);
}

void TQvRegistry::WriteBinaryData(const QString &Name, const void *Buffer, int BufSize)
{
    // A negative size would make QByteArray read up to a terminating zero.
    const QByteArray data = BufSize > 0 ? QByteArray(static_cast<const char *>(Buffer), BufSize) : QByteArray();
    WriteBinaryData(Name, data);
}

void TQvRegistry::WriteBinaryData(const QString &Name, const QByteArray &Value)
{
    writeAndClose([&](platform::TRegistry &reg) { reg.WriteBinaryData(Name, Value); });
}
