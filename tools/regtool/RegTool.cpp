/*
 * Runs one command line against the registry. RunRegTool takes the command word, parseSwitches
 * sorts the remaining arguments, and one function per command checks them, gets a registry
 * accessor and prints its result. Commands that read open their keys through openExisting, while
 * commands that change something take their accessor from writer, which decides whether the
 * machine hive may be written. An import passes entry by entry from ParseRegFile to TImportRun,
 * which holds the transaction, and on to TImport, which applies the entry on the same accessor.
 * Failures travel as exceptions up to RunRegTool, which turns them into the ERROR line and exit
 * code 1.
 */
#include "tools/regtool/RegTool.h"

#include "tools/regtool/RegTextFile.h"
#include "tools/regtool/RegWhere.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <memory>

using platform::TRegistry;

namespace {

// The switches of one command line: /v NAME, /t TYPE, /d DATA, /f.
struct TSwitches {
    // Arguments that are no switch, in the order given: the key, the file, or all that where
    // takes.
    QStringList Positional;
    // Optional, because an empty value differs from a missing switch: /v "" names the value that
    // printValue shows as (Default), while no /v means the whole key.
    std::optional<QString> Name, Type, Data;
    bool Force = false;
};

// Matches exactly two characters, so /V and -v are both the switch v. A lone "-" is too short and
// stays a positional argument, which export and import take as standard output and input. The size
// test comes first and keeps arg[0] from being read on an empty argument.
bool isSwitch(const QString &arg, const char *name)
{
    return arg.size() == 2 && (arg[0] == QLatin1Char('/') || arg[0] == QLatin1Char('-'))
        && arg.mid(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Switches may stand before, between or after the positional arguments. When one is repeated, the
// last value counts.
TSwitches parseSwitches(const QStringList &args)
{
    TSwitches s;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        std::optional<QString> *target = isSwitch(arg, "v") ? &s.Name
                                       : isSwitch(arg, "t") ? &s.Type
                                       : isSwitch(arg, "d") ? &s.Data
                                                            : nullptr;
        // The next argument is taken as the value whatever it looks like: "/d /f" stores the text
        // "/f" and does not set Force.
        if (target) {
            if (i + 1 >= args.size())
                throw ERegToolError(QStringLiteral("%1 needs a value").arg(arg));
            *target = args[++i];
        } else if (isSwitch(arg, "f")) {
            s.Force = true;
        } else if (arg.startsWith(QLatin1Char('/')) && arg.size() <= 3) {
            // Only short arguments are refused, so /xy is an error, while /etc and /PREFIX:P pass
            // on as positional arguments for a folder, a file or the where command.
            throw ERegToolError(QStringLiteral("Unknown switch %1").arg(arg));
        } else {
            s.Positional << arg;
        }
    }
    return s;
}

// The commands call this before they index Positional, so a missing argument ends as a usage error
// and not as an access past the end of the list.
void expectPositional(const TSwitches &s, int count, const char *usage)
{
    if (s.Positional.size() != count)
        throw ERegToolError(QStringLiteral("Usage: updater-reg %1").arg(QLatin1String(usage)));
}

// Why a key could not be had: a database that cannot be used is said as
// such, not as a key that is missing.
QString noKey(const TRegistry &reg, const QString &otherwise)
{
    if (reg.StoreProblem().isEmpty())
        return otherwise;
    return QStringLiteral("The registry database cannot be used: ") + reg.StoreProblem();
}

// Opens the key for reading (the machine hive is never opened otherwise).
void openExisting(TRegistry &reg, const TRegKeyName &key)
{
    // The hive is set apart from the path, so it must be chosen before the key is opened.
    reg.SetRootKey(key.Hive);
    if (!reg.OpenKeyReadOnly(key.AccessorPath()))
        throw ERegToolError(noKey(reg, QStringLiteral("The key %1 does not exist").arg(key.FullName())));
}

// Asks on the input; only the answer the question offers, Yes, confirms.
// Anything else, also no answer at all (a script without /f, cron's empty
// input), is the error that names what is left as it was.
void confirm(QTextStream &out, QTextStream &in, const QString &question, const QString &kept)
{
    // The flush shows the question before the read below waits for the answer.
    out << question << QStringLiteral(" (Yes/No) ") << Qt::flush;
    QString answer;
    if (!in.readLineInto(&answer))
        out << '\n'; // no line was typed to end the question's
    // Spaces around the answer are dropped, but the case counts: " Yes " confirms, "yes" and "y"
    // do not.
    if (answer.trimmed() == QLatin1String("Yes"))
        return;
    throw ERegToolError(QStringLiteral("Not confirmed: %1 is left as it was (/f: without asking)").arg(kept));
}

void printValue(QTextStream &out, const QString &name, const TRegValue &value)
{
    // A single arg call with several strings fills the places in one pass, so a name or data that
    // itself contains %2 is printed as it stands. Chained calls would replace inside it.
    out << QStringLiteral("    %1    %2    %3\n").arg(name.isEmpty() ? QStringLiteral("(Default)") : name,
                                                      value.TypeName(), value.DisplayData());
}

int query(const TSwitches &s, QTextStream &out)
{
    expectPositional(s, 1, "query KEY [/v NAME]");
    const TRegKeyName key = TRegKeyName::Parse(s.Positional[0]);
    TRegistry reg(platform::KEY_READ);
    openExisting(reg, key);
    // Tested before the key's name is printed, so a query for a missing value writes no half
    // result to out.
    if (s.Name && !reg.ValueExists(*s.Name))
        throw ERegToolError(QStringLiteral("No value \"%1\" in %2").arg(*s.Name, key.FullName()));
    out << key.FullName() << '\n';
    if (s.Name) {
        printValue(out, *s.Name, TRegValue::Read(reg, *s.Name));
        return 0;
    }
    for (const QString &name : reg.GetValueNames())
        printValue(out, name, TRegValue::Read(reg, name));
    // One level of subkeys is listed, each with its full name, which can be given to the next
    // query as KEY.
    const QStringList subkeys = reg.GetKeyNames();
    if (!subkeys.isEmpty())
        out << '\n';
    for (const QString &sub : subkeys)
        out << key.Child(sub).FullName() << '\n';
    return 0;
}

// The accessor that may change the key's hive (the machine hive only for root).
std::unique_ptr<TRegistry> writer(const TRegKeyName &key)
{
    // Comes before the accessor is made, so that a hive this process may not change is refused
    // before anything is opened for writing.
    key.CheckWritable();
    auto reg = std::make_unique<TRegistry>(platform::KEY_ALL_ACCESS, key.Hive == platform::RegHive::LocalMachine
                                                                         ? platform::RegMachineHive::Writable
                                                                         : platform::RegMachineHive::ReadOnly);
    // The hive is set but no key is opened, because the callers differ: add creates a missing key,
    // delete must not, and an import opens keys entry by entry.
    reg->SetRootKey(key.Hive);
    return reg;
}

// A value of one of the updater's names must be of the kind the updater
// reads, or its next run ends with an error.
void checkUpdaterType(const TRegKeyName &key, const QString &name, const TRegValue &value)
{
    // Empty when the name is not one of the updater's under this key, and then every kind passes.
    const auto expected = key.UpdaterValueType(name);
    if (expected && *expected != value.Type)
        throw ERegToolError(QStringLiteral("%1 is a %2 value of the updater, not %3 (%4)")
                                .arg(name, platform::RegDataTypeName(*expected), value.TypeName(), key.FullName()));
}

// The value as the command line gives it: /t, else the kind the updater
// reads the name as, else REG_SZ.
TRegValue valueOfArguments(const TSwitches &s, const TRegKeyName &key)
{
    // An empty /t counts the same as none.
    QString type = s.Type.value_or(QString());
    if (type.isEmpty()) {
        // The name is dereferenced here without a test: add has refused a call without /v before.
        const auto known = key.UpdaterValueType(*s.Name);
        type = platform::RegDataTypeName(known.value_or(platform::RegDataType::String));
    }
    // Without /d the data is empty text, which is a valid empty string or empty REG_BINARY value
    // but no number for REG_DWORD.
    const TRegValue value = TRegValue::FromArguments(type, s.Data.value_or(QString()));
    if (value.Type == platform::RegDataType::DWord && !s.Data)
        throw ERegToolError(QStringLiteral("A REG_DWORD value needs /d DATA"));
    // Matters when /t was given; a kind taken from the updater's own matches already.
    checkUpdaterType(key, *s.Name, value);
    return value;
}

// The open key's value of that name, when there is one.
std::optional<TRegValue> storedValue(const TRegistry &reg, const QString &name)
{
    // TRegValue::Read raises on a missing name, so existence is asked first.
    if (!reg.ValueExists(name))
        return std::nullopt;
    return TRegValue::Read(reg, name);
}

int add(const TSwitches &s, QTextStream &out, QTextStream &in)
{
    expectPositional(s, 1, "add KEY /v NAME [/t TYPE] /d DATA [/f]");
    const TRegKeyName key = TRegKeyName::Parse(s.Positional[0]);
    if (!s.Name)
        throw ERegToolError(QStringLiteral("add needs /v NAME"));
    // Type and data are checked before the key is opened below, because that step creates a
    // missing key and bad arguments must leave nothing behind.
    const TRegValue value = valueOfArguments(s, key);
    const std::unique_ptr<TRegistry> reg = writer(key);
    // With true a missing key is created. The question further down is asked only when a value is
    // already stored, so a refused answer never leaves a new key behind.
    if (!reg->OpenKey(key.AccessorPath(), true))
        throw ERegToolError(noKey(*reg, QStringLiteral("Cannot create the key %1").arg(key.FullName())));
    const std::optional<TRegValue> stored = storedValue(*reg, *s.Name);
    // Compares the kind as well as the data: "5" as REG_SZ and "5" as REG_EXPAND_SZ differ, and
    // that counts as a change. An empty optional equals no value. Standing before the question,
    // this lets a script without /f repeat the same add.
    if (stored == value) {
        out << QStringLiteral("Unchanged: %1 %2 is already %3 %4\n")
                   .arg(key.FullName(), *s.Name, value.TypeName(), value.DisplayData());
        return 0;
    }
    if (stored && !s.Force)
        confirm(out, in, QStringLiteral("Value %1 exists in %2, overwrite?").arg(*s.Name, key.FullName()),
                QStringLiteral("the value %1 of %2").arg(*s.Name, key.FullName()));
    value.Write(*reg, *s.Name);
    out << QStringLiteral("Changed: %1 %2 is now %3 %4\n").arg(key.FullName(), *s.Name, value.TypeName(), value.DisplayData());
    return 0;
}

// Expects reg to have the key open already and s.Name to be set; remove sees to both.
int removeValue(const TSwitches &s, const TRegKeyName &key, TRegistry &reg, QTextStream &out, QTextStream &in)
{
    if (!reg.ValueExists(*s.Name)) {
        // Without /f a missing value is an error, with /f the wanted state is reached already and
        // the exit code is 0.
        if (!s.Force)
            throw ERegToolError(QStringLiteral("No value \"%1\" in %2").arg(*s.Name, key.FullName()));
        out << QStringLiteral("Unchanged: no value %1 in %2\n").arg(*s.Name, key.FullName());
        return 0;
    }
    if (!s.Force)
        confirm(out, in, QStringLiteral("Delete the value %1 of %2?").arg(*s.Name, key.FullName()),
                QStringLiteral("the value %1 of %2").arg(*s.Name, key.FullName()));
    if (!reg.DeleteValue(*s.Name))
        throw ERegToolError(QStringLiteral("Cannot delete the value %1 of %2").arg(*s.Name, key.FullName()));
    out << QStringLiteral("Changed: the value %1 of %2 is deleted\n").arg(*s.Name, key.FullName());
    return 0;
}

int remove(const TSwitches &s, QTextStream &out, QTextStream &in)
{
    expectPositional(s, 1, "delete KEY [/v NAME] [/f]");
    const TRegKeyName key = TRegKeyName::Parse(s.Positional[0]);
    // An empty path means the hive itself. The test comes before the look at /v and /f, so neither
    // switch gets around it.
    if (key.Path.isEmpty())
        throw ERegToolError(QStringLiteral("A whole hive is not deleted"));
    const std::unique_ptr<TRegistry> reg = writer(key);
    // Opening without creating is also the test whether the key exists. A store that cannot be
    // used stays an error even with /f, because it does not tell whether the key is gone.
    if (!reg->OpenKey(key.AccessorPath(), false)) {
        // With /f a script may run twice: what is not there is deleted already.
        if (!s.Force || !reg->StoreProblem().isEmpty())
            throw ERegToolError(noKey(*reg, QStringLiteral("The key %1 does not exist").arg(key.FullName())));
        out << QStringLiteral("Unchanged: the key %1 does not exist\n").arg(key.FullName());
        return 0;
    }
    if (s.Name)
        return removeValue(s, key, *reg, out, in);
    if (!s.Force)
        confirm(out, in, QStringLiteral("Delete the key %1 with everything below it?").arg(key.FullName()),
                QStringLiteral("the key %1").arg(key.FullName()));
    // The key was opened above as a test and is let go before it is deleted by its path.
    // TImport::Apply keeps the same order.
    reg->CloseKey();
    if (!reg->DeleteKey(key.AccessorPath()))
        throw ERegToolError(QStringLiteral("Cannot delete the key %1").arg(key.FullName()));
    out << QStringLiteral("Changed: the key %1 is deleted\n").arg(key.FullName());
    return 0;
}

// Writes the key line, then the key's values, then goes down into each subkey, so a parent stands
// before its children in the file. A key that cannot be opened on the way ends the whole export.
void exportTree(TRegistry &reg, const TRegKeyName &key, QTextStream &file)
{
    openExisting(reg, key);
    file << '\n' << RegFileKeyLine(key) << '\n';
    for (const QString &name : reg.GetValueNames())
        file << RegFileValueLine(name, TRegValue::Read(reg, name)) << '\n';
    // The names are collected before the first recursive call, because the calls share one
    // accessor and each moves it to the child key. Nothing after the loop relies on this key being
    // open.
    const QStringList subkeys = reg.GetKeyNames();
    for (const QString &sub : subkeys)
        exportTree(reg, key.Child(sub), file);
}

int exportKey(const TSwitches &s, QTextStream &out)
{
    expectPositional(s, 2, "export KEY FILE");
    const TRegKeyName key = TRegKeyName::Parse(s.Positional[0]);
    TRegistry reg(platform::KEY_READ);
    // The whole tree is gathered in memory first, so an error halfway writes neither a partial
    // file nor partial output.
    QString text;
    QTextStream file(&text);
    file << RegFileHeader() << '\n';
    exportTree(reg, key, file);
    file.flush();
    // Ends without the "Exported" line, which would otherwise become part of the exported text.
    if (s.Positional[1] == QLatin1String("-")) {
        out << text;
        return 0;
    }
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failed write
    // leaves an existing file as it was.
    QSaveFile target(s.Positional[1]);
    if (!target.open(QIODevice::WriteOnly) || target.write(text.toUtf8()) < 0 || !target.commit())
        throw ERegToolError(QStringLiteral("Cannot write %1: %2").arg(s.Positional[1], target.errorString()));
    out << QStringLiteral("Exported %1 to %2\n").arg(key.FullName(), s.Positional[1]);
    return 0;
}

// Applies the entries of one import on one accessor, inside its
// transaction; the number of entries that changed something.
class TImport {
public:
    explicit TImport(TRegistry &reg) : FReg(reg) {}

    // Returns true when the entry changed the registry, false when it was so already; TImportRun
    // counts the changes from this.
    bool Apply(const TRegFileEntry &entry)
    {
        const QString path = entry.KeyName.AccessorPath();
        switch (entry.Kind) {
        case TRegFileEntry::Key: {
            // Asked before open, which creates the key and would make the answer true every time.
            // For the key still open the lookup is spared.
            const bool existed = isOpen(path) || FReg.KeyExists(path);
            open(entry, true);
            return !existed;
        }
        case TRegFileEntry::DeleteKey:
            // The open key may be the deleted one or lie below it, so it is given up first. If
            // FOpen kept its path, a later entry for the same key would pass isOpen and the key
            // would not be created again.
            FOpen.clear();
            FReg.CloseKey();
            if (!FReg.KeyExists(path))
                return false;
            if (!FReg.DeleteKey(path))
                fail(entry, QStringLiteral("cannot delete the key %1"));
            return true;
        case TRegFileEntry::Value: {
            // A value also creates its key when that is missing, for example after an earlier
            // entry deleted it.
            open(entry, true);
            // Kind and data are both compared, so importing the same file a second time reports
            // nothing changed for its values.
            if (storedValue(FReg, entry.Name) == entry.Data)
                return false;
            entry.Data.Write(FReg, entry.Name);
            return true;
        }
        case TRegFileEntry::DeleteValue:
            // Opened without creating: the deletion of a value must not bring its key into being.
            // A missing key or value is no error, just no change.
            if (!open(entry, false) || !FReg.ValueExists(entry.Name))
                return false;
            if (!FReg.DeleteValue(entry.Name))
                fail(entry, QStringLiteral("cannot delete a value of the key %1"));
            return true;
        }
        return false;
    }

private:
    // Key names differ in case without meaning different keys, so entries that spell a key
    // differently go on using the open one.
    bool isOpen(const QString &path) const { return FOpen.compare(path, Qt::CaseInsensitive) == 0; }

    // The entry's key, kept open for the values that follow it.
    bool open(const TRegFileEntry &entry, bool create)
    {
        const QString path = entry.KeyName.AccessorPath();
        if (isOpen(path))
            return true;
        // Forgotten before the attempt, so that after a failed open FOpen does not name a key that
        // is no longer the accessor's current one.
        FOpen.clear();
        if (!FReg.OpenKey(path, create)) {
            // Without create a missing key is an ordinary answer. A store problem is raised in
            // either case, so it is not taken for a missing key.
            if (!create && FReg.StoreProblem().isEmpty())
                return false;
            fail(entry, QStringLiteral("cannot create the key %1"));
        }
        FOpen = path;
        return true;
    }

    // The text in what carries %1 for the key's name; noKey replaces it when the store itself is
    // the trouble. TImportRun::Add recognises the "line " at the front and does not add the number
    // again.
    [[noreturn]] void fail(const TRegFileEntry &entry, const QString &what)
    {
        throw ERegToolError(QStringLiteral("line %1: ").arg(entry.Line)
                            + noKey(FReg, what.arg(entry.KeyName.FullName())));
    }

    // Borrowed from TImportRun, which owns the accessor and its transaction.
    TRegistry &FReg;
    // Path of the key the accessor has open, empty when none is known to be open.
    QString FOpen;
};

// More than any settings file holds; a larger input (a device, a wrong
// file) is refused before it fills the memory.
constexpr qint64 MaxImportBytes = 128ll << 20;

// Reads in pieces of 1 MiB and tests the total after each, so the limit also holds for a device
// that does not know its size. Exactly 134217728 bytes (128 << 20) pass, one more raises.
QByteArray readBounded(QIODevice &device, const QString &name)
{
    QByteArray bytes;
    for (;;) {
        const QByteArray chunk = device.read(1 << 20);
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        if (bytes.size() > MaxImportBytes)
            throw ERegToolError(QStringLiteral("%1 holds more than %2 MiB: not a settings file to import")
                                    .arg(name)
                                    .arg(MaxImportBytes >> 20));
    }
    return bytes;
}

QByteArray importInput(const QString &name, QTextStream &in)
{
    if (name == QLatin1String("-")) {
        // Taken from the device itself, the bytes reach the parser undecoded, just like those of a
        // file.
        if (in.device())
            return readBounded(*in.device(), QStringLiteral("The standard input"));
        // A text stream on a string has no device. Its text is turned into UTF-8 and measured in
        // bytes, as the limit counts them.
        const QByteArray text = in.readAll().toUtf8();
        if (text.size() > MaxImportBytes)
            throw ERegToolError(QStringLiteral("The standard input is too large to import"));
        return text;
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw ERegToolError(QStringLiteral("Cannot read %1: %2").arg(name, file.errorString()));
    return readBounded(file, name);
}

// An import, entry by entry as the file is read, in one transaction of the
// hive the first entry names: one hive that this process may change, and
// the updater's values of the kinds it reads. Anything wrong raises, and the
// transaction, not committed, leaves the registry as it was.
class TImportRun {
public:
    void Add(const TRegFileEntry &entry)
    {
        try {
            // The accessor and the transaction start with the first entry, so a file without
            // entries never touches the registry.
            if (!FReg)
                begin(entry.KeyName);
            // The transaction covers the one hive the accessor was made for.
            if (entry.KeyName.Hive != FFirst.Hive)
                throw ERegToolError(QStringLiteral("%1 and %2 are in two hives; one import changes one of them, "
                                                   "all or nothing")
                                        .arg(FFirst.FullName(), entry.KeyName.FullName()));
            if (entry.Kind == TRegFileEntry::Value)
                checkUpdaterType(entry.KeyName, entry.Name, entry.Data);
            // Counts every entry that passed the checks, also one that then changes nothing;
            // FChanged counts the others apart.
            ++FEntries;
            FChanged += FImport->Apply(entry) ? 1 : 0;
        } catch (const ERegToolError &e) {
            // A message from TImport::fail has its line number already. Errors from the checks
            // above, from begin or from a write get it here.
            if (e.Message().startsWith(QLatin1String("line ")))
                throw;
            throw ERegToolError(QStringLiteral("line %1: ").arg(entry.Line) + e.Message());
        }
    }
    void Commit(const QString &name)
    {
        // Without an entry there is no accessor and nothing to commit, which is a success.
        if (FReg && !FReg->CommitTransaction())
            throw ERegToolError(QStringLiteral("Cannot commit the import of %1 to %2")
                                    .arg(name, platform::RegistryFileName(FFirst.Hive)));
    }
    void Rollback()
    {
        if (FReg)
            FReg->RollbackTransaction();
    }
    int Entries() const { return FEntries; }
    int Changed() const { return FChanged; }

private:
    // FFirst is the key whose hive the later entries are compared with. TImport is made last, when
    // the transaction is running, so no entry can be applied outside it.
    void begin(const TRegKeyName &key)
    {
        FFirst = key;
        FReg = writer(key);
        if (!FReg->StartTransaction())
            throw ERegToolError(noKey(*FReg, QStringLiteral("Cannot start the import in the registry database")));
        FImport = std::make_unique<TImport>(*FReg);
    }

    TRegKeyName FFirst;
    std::unique_ptr<TRegistry> FReg;
    // Declared after FReg and so destroyed before it, since it holds a reference to that accessor.
    std::unique_ptr<TImport> FImport;
    int FEntries = 0;
    int FChanged = 0;
};

int importFile(const TSwitches &s, QTextStream &out, QTextStream &in)
{
    expectPositional(s, 1, "import FILE");
    const QString name = s.Positional[0];
    const QByteArray bytes = importInput(name, in);
    TImportRun run;
    try {
        ParseRegFile(bytes, [&](const TRegFileEntry &entry) { run.Add(entry); });
        run.Commit(name);
    } catch (const ERegToolError &e) {
        run.Rollback();
        throw ERegToolError(name + QStringLiteral(", ") + e.Message()
                            + (run.Changed() ? QStringLiteral(" (nothing imported)") : QString()));
    }
    // The number goes in first, then name and result in one call, so a percent sign in the file
    // name is not taken for a place to fill.
    out << QStringLiteral("Imported %1 entries from %2: %3\n")
               .arg(run.Entries())
               .arg(name, run.Changed() ? QStringLiteral("%1 changed").arg(run.Changed()) : QStringLiteral("nothing changed"));
    return 0;
}

} // namespace

// Printed for help to out, for a call without arguments to err, and below the message for an
// unknown command.
QString RegToolUsage()
{
    return QStringLiteral(
        "updater-reg: the updater's settings in the registry\n"
        "  updater-reg query KEY [/v NAME]\n"
        "  updater-reg add KEY /v NAME [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD|REG_BINARY] /d DATA [/f]\n"
        "  updater-reg delete KEY [/v NAME] [/f]\n"
        "  updater-reg export KEY FILE        (FILE -: standard output)\n"
        "  updater-reg import FILE            (FILE -: standard input)\n"
        "  updater-reg where [FOLDER] [/PREFIX:P] [/REGNAME:R]\n"
        "  updater-reg --help | --version\n"
        "KEY: HKEY_CURRENT_USER\\... (HKCU) or HKEY_LOCAL_MACHINE\\... (HKLM, changed by root only)\n"
        "Without /t the updater's own values take their kind (UpdateKind, ServerUpdateKind, CheckUpdate:\n"
        "REG_DWORD; Path, ExPathes: REG_SZ), any other value REG_SZ. Without /f a change asks first;\n"
        "only Yes confirms. Exit code 0: done (also when nothing changed), 1: an error.\n");
}

int RunRegTool(const QStringList &args, QTextStream &out, QTextStream &err, QTextStream &in)
{
    if (args.isEmpty()) {
        err << RegToolUsage() << Qt::flush;
        return 1;
    }
    // Commands may be typed in either case; args[0] keeps the user's spelling for the error
    // message.
    const QString command = args[0].toLower();
    if (args.size() == 1 && (command == QLatin1String("--help") || command == QLatin1String("-h")
                             || command == QLatin1String("/?"))) {
        out << RegToolUsage() << Qt::flush;
        return 0;
    }
    if (args.size() == 1 && command == QLatin1String("--version")) {
        out << QStringLiteral("updater-reg ") << QStringLiteral(REGTOOL_VERSION) << '\n' << Qt::flush;
        return 0;
    }
    try {
        // Parsed inside the try, so a switch without its value is reported like any other error.
        // The switches where knows are no switches here and reach it through Positional.
        const TSwitches s = parseSwitches(args.mid(1));
        int result = 1;
        if (command == QLatin1String("query"))
            result = query(s, out);
        else if (command == QLatin1String("add"))
            result = add(s, out, in);
        else if (command == QLatin1String("delete"))
            result = remove(s, out, in);
        else if (command == QLatin1String("export"))
            result = exportKey(s, out);
        else if (command == QLatin1String("import"))
            result = importFile(s, out, in);
        else if (command == QLatin1String("where"))
            result = PrintUpdaterKeys(s.Positional, out);
        else
            throw ERegToolError(QStringLiteral("Unknown command \"%1\"\n").arg(args[0]) + RegToolUsage());
        out.flush();
        return result;
    } catch (const Exception &e) {
        // What the command printed so far goes out before the error. The handler takes the general
        // Exception, so errors of the registry accessor also end as an ERROR line.
        out.flush();
        err << QStringLiteral("ERROR: ") << e.Message() << '\n' << Qt::flush;
        return 1;
    }
}
