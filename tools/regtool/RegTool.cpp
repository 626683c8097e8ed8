#include "tools/regtool/RegTool.h"

#include "tools/regtool/RegTextFile.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

using platform::TRegistry;

namespace {

// The switches of one command line: /v NAME, /t TYPE, /d DATA, /f.
struct TSwitches {
    QStringList Positional;
    std::optional<QString> Name, Type, Data;
    bool Force = false;
};

bool isSwitch(const QString &arg, const char *name)
{
    return arg.size() == 2 && (arg[0] == QLatin1Char('/') || arg[0] == QLatin1Char('-'))
        && arg.mid(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

TSwitches parseSwitches(const QStringList &args)
{
    TSwitches s;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        std::optional<QString> *target = isSwitch(arg, "v") ? &s.Name
                                       : isSwitch(arg, "t") ? &s.Type
                                       : isSwitch(arg, "d") ? &s.Data
                                                            : nullptr;
        if (target) {
            if (i + 1 >= args.size())
                throw ERegToolError(QStringLiteral("%1 needs a value").arg(arg));
            *target = args[++i];
        } else if (isSwitch(arg, "f")) {
            s.Force = true;
        } else if (arg.startsWith(QLatin1Char('/')) && arg.size() <= 3) {
            throw ERegToolError(QStringLiteral("Unknown switch %1").arg(arg));
        } else {
            s.Positional << arg;
        }
    }
    return s;
}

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
    reg.SetRootKey(key.Hive);
    if (!reg.OpenKeyReadOnly(key.AccessorPath()))
        throw ERegToolError(noKey(reg, QStringLiteral("The key %1 does not exist").arg(key.FullName())));
}

// Asks on the input; anything but yes, also no answer at all (a script
// without /f, cron's empty input), is the error that names what is left as
// it was.
void confirm(QTextStream &out, QTextStream &in, const QString &question, const QString &kept)
{
    out << question << QStringLiteral(" (Yes/No) ") << Qt::flush;
    QString answer;
    if (!in.readLineInto(&answer))
        out << '\n'; // no line was typed to end the question's
    answer = answer.trimmed();
    if (answer.startsWith(QLatin1Char('y'), Qt::CaseInsensitive) || answer.startsWith(QChar(0x0434))
        || answer.startsWith(QChar(0x0414))) // "д", "Д"
        return;
    throw ERegToolError(QStringLiteral("Not confirmed: %1 is left as it was (/f: without asking)").arg(kept));
}

void printValue(QTextStream &out, const QString &name, const TRegValue &value)
{
    out << QStringLiteral("    %1    %2    %3\n").arg(name.isEmpty() ? QStringLiteral("(Default)") : name,
                                                      value.TypeName(), value.DisplayData());
}

int query(const TSwitches &s, QTextStream &out)
{
    expectPositional(s, 1, "query KEY [/v NAME]");
    const TRegKeyName key = TRegKeyName::Parse(s.Positional[0]);
    TRegistry reg(platform::KEY_READ);
    openExisting(reg, key);
    if (s.Name && !reg.ValueExists(*s.Name))
        throw ERegToolError(QStringLiteral("No value \"%1\" in %2").arg(*s.Name, key.FullName()));
    out << key.FullName() << '\n';
    if (s.Name) {
        printValue(out, *s.Name, TRegValue::Read(reg, *s.Name));
        return 0;
    }
    for (const QString &name : reg.GetValueNames())
        printValue(out, name, TRegValue::Read(reg, name));
    const QStringList subkeys = reg.GetKeyNames();
    if (!subkeys.isEmpty())
        out << '\n';
    for (const QString &sub : subkeys)
        out << key.Child(sub).FullName() << '\n';
    return 0;
}

int add(const TSwitches &s, QTextStream &out, QTextStream &in)
{
    expectPositional(s, 1, "add KEY /v NAME /t TYPE /d DATA [/f]");
    const TRegKeyName key = TRegKeyName::Parse(s.Positional[0]);
    if (!s.Name)
        throw ERegToolError(QStringLiteral("add needs /v NAME"));
    const TRegValue value = TRegValue::FromArguments(s.Type.value_or(QStringLiteral("REG_SZ")), s.Data.value_or(QString()));
    if (value.Type == platform::RegDataType::DWord && !s.Data)
        throw ERegToolError(QStringLiteral("A REG_DWORD value needs /d DATA"));
    key.CheckWritable();
    TRegistry reg;
    reg.SetRootKey(key.Hive);
    if (!reg.OpenKey(key.AccessorPath(), true))
        throw ERegToolError(noKey(reg, QStringLiteral("Cannot create the key %1").arg(key.FullName())));
    if (reg.ValueExists(*s.Name) && !s.Force)
        confirm(out, in, QStringLiteral("Value %1 exists in %2, overwrite?").arg(*s.Name, key.FullName()),
                QStringLiteral("the value %1 of %2").arg(*s.Name, key.FullName()));
    value.Write(reg, *s.Name);
    out << QStringLiteral("Done: %1 %2\n").arg(key.FullName(), *s.Name);
    return 0;
}

int remove(const TSwitches &s, QTextStream &out, QTextStream &in)
{
    expectPositional(s, 1, "delete KEY [/v NAME] [/f]");
    const TRegKeyName key = TRegKeyName::Parse(s.Positional[0]);
    key.CheckWritable();
    if (key.Path.isEmpty())
        throw ERegToolError(QStringLiteral("A whole hive is not deleted"));
    TRegistry reg;
    reg.SetRootKey(key.Hive);
    if (!reg.OpenKey(key.AccessorPath(), false))
        throw ERegToolError(noKey(reg, QStringLiteral("The key %1 does not exist").arg(key.FullName())));
    if (s.Name) {
        if (!reg.ValueExists(*s.Name))
            throw ERegToolError(QStringLiteral("No value \"%1\" in %2").arg(*s.Name, key.FullName()));
        if (!s.Force)
            confirm(out, in, QStringLiteral("Delete the value %1 of %2?").arg(*s.Name, key.FullName()),
                    QStringLiteral("the value %1 of %2").arg(*s.Name, key.FullName()));
        if (!reg.DeleteValue(*s.Name))
            throw ERegToolError(QStringLiteral("Cannot delete the value %1 of %2").arg(*s.Name, key.FullName()));
    } else {
        if (!s.Force)
            confirm(out, in, QStringLiteral("Delete the key %1 with everything below it?").arg(key.FullName()),
                    QStringLiteral("the key %1").arg(key.FullName()));
        reg.CloseKey();
        if (!reg.DeleteKey(key.AccessorPath()))
            throw ERegToolError(QStringLiteral("Cannot delete the key %1").arg(key.FullName()));
    }
    out << QStringLiteral("Done\n");
    return 0;
}

void exportTree(TRegistry &reg, const TRegKeyName &key, QTextStream &file)
{
    openExisting(reg, key);
    file << '\n' << RegFileKeyLine(key) << '\n';
    for (const QString &name : reg.GetValueNames())
        file << RegFileValueLine(name, TRegValue::Read(reg, name)) << '\n';
    const QStringList subkeys = reg.GetKeyNames();
    for (const QString &sub : subkeys)
        exportTree(reg, key.Child(sub), file);
}

int exportKey(const TSwitches &s, QTextStream &out)
{
    expectPositional(s, 2, "export KEY FILE");
    const TRegKeyName key = TRegKeyName::Parse(s.Positional[0]);
    TRegistry reg(platform::KEY_READ);
    QString text;
    QTextStream file(&text);
    file << RegFileHeader() << '\n';
    exportTree(reg, key, file);
    file.flush();
    if (s.Positional[1] == QLatin1String("-")) {
        out << text;
        return 0;
    }
    QSaveFile target(s.Positional[1]);
    if (!target.open(QIODevice::WriteOnly) || target.write(text.toUtf8()) < 0 || !target.commit())
        throw ERegToolError(QStringLiteral("Cannot write %1: %2").arg(s.Positional[1], target.errorString()));
    out << QStringLiteral("Exported %1 to %2\n").arg(key.FullName(), s.Positional[1]);
    return 0;
}

void apply(const TRegFileEntry &entry)
{
    TRegistry reg;
    reg.SetRootKey(entry.KeyName.Hive);
    const QString where = QStringLiteral("line %1: ").arg(entry.Line);
    switch (entry.Kind) {
    case TRegFileEntry::Key:
        if (!reg.OpenKey(entry.KeyName.AccessorPath(), true))
            throw ERegToolError(where + noKey(reg, QStringLiteral("cannot create the key %1").arg(entry.KeyName.FullName())));
        break;
    case TRegFileEntry::DeleteKey:
        if (reg.KeyExists(entry.KeyName.AccessorPath()) && !reg.DeleteKey(entry.KeyName.AccessorPath()))
            throw ERegToolError(where + noKey(reg, QStringLiteral("cannot delete the key %1").arg(entry.KeyName.FullName())));
        break;
    case TRegFileEntry::Value:
        if (!reg.OpenKey(entry.KeyName.AccessorPath(), true))
            throw ERegToolError(where + noKey(reg, QStringLiteral("cannot create the key %1").arg(entry.KeyName.FullName())));
        entry.Data.Write(reg, entry.Name);
        break;
    case TRegFileEntry::DeleteValue:
        if (reg.OpenKey(entry.KeyName.AccessorPath(), false) && reg.ValueExists(entry.Name))
            reg.DeleteValue(entry.Name);
        break;
    }
}

int importFile(const TSwitches &s, QTextStream &out)
{
    expectPositional(s, 1, "import FILE");
    QFile file(s.Positional[0]);
    if (!file.open(QIODevice::ReadOnly))
        throw ERegToolError(QStringLiteral("Cannot read %1: %2").arg(s.Positional[0], file.errorString()));
    QList<TRegFileEntry> entries;
    try {
        entries = ParseRegFile(file.readAll());
    } catch (const ERegToolError &e) {
        throw ERegToolError(s.Positional[0] + QStringLiteral(", ") + e.Message());
    }
    for (const TRegFileEntry &entry : entries) {
        try {
            entry.KeyName.CheckWritable();
        } catch (const ERegToolError &e) {
            throw ERegToolError(QStringLiteral("%1, line %2: %3").arg(s.Positional[0]).arg(entry.Line).arg(e.Message()));
        }
    }
    for (const TRegFileEntry &entry : entries)
        apply(entry);
    out << QStringLiteral("Imported %1 entries from %2\n").arg(entries.size()).arg(s.Positional[0]);
    return 0;
}

} // namespace

QString RegToolUsage()
{
    return QStringLiteral(
        "updater-reg: the updater's settings in the registry\n"
        "  updater-reg query KEY [/v NAME]\n"
        "  updater-reg add KEY /v NAME /t REG_SZ|REG_EXPAND_SZ|REG_DWORD|REG_BINARY /d DATA [/f]\n"
        "  updater-reg delete KEY [/v NAME] [/f]\n"
        "  updater-reg export KEY FILE\n"
        "  updater-reg import FILE\n"
        "KEY: HKEY_CURRENT_USER\\... (HKCU) or HKEY_LOCAL_MACHINE\\... (HKLM, read only)\n");
}

int RunRegTool(const QStringList &args, QTextStream &out, QTextStream &err, QTextStream &in)
{
    if (args.isEmpty()) {
        err << RegToolUsage() << Qt::flush;
        return 1;
    }
    try {
        const QString command = args[0].toLower();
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
            result = importFile(s, out);
        else
            throw ERegToolError(QStringLiteral("Unknown command \"%1\"\n").arg(args[0]) + RegToolUsage());
        out.flush();
        return result;
    } catch (const Exception &e) {
        out.flush();
        err << QStringLiteral("ERROR: ") << e.Message() << '\n' << Qt::flush;
        return 1;
    }
}
