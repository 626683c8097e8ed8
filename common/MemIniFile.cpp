#include "common/MemIniFile.h"

#include "base/Exception.h"
#include "common/Log.h"
#include "common/TextEncoding.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QStringDecoder>

namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A BOM decides; otherwise UTF-8 when the bytes are valid UTF-8 (files
// written here), else the ANSI code page (files written on Windows).
QString decodeFile(const QByteArray &bytes)
{
    TTextEncoding encoding = TTextEncoding::UTF8;
    int markLength = 0;
    if (DetectByteOrderMark(bytes, encoding, markLength))
        return DecodeText(QByteArrayView(bytes).sliced(markLength), encoding);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return AnsiDecode(bytes);
}

} // namespace

TMemIniFile::TMemIniFile(const QString &fileName) : FFileName(fileName)
{
    load();
}

void TMemIniFile::Rename(const QString &fileName, bool reload)
{
    FFileName = fileName;
    if (reload)
        load();
}

void TMemIniFile::Clear()
{
    FSections.clear();
}

void TMemIniFile::load()
{
    Clear();
    if (FFileName.isEmpty())
        return;
    const QString native = platform::FileSystem::NativePath(FFileName);
    QFile file(native);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(platform::FileSystem::DisplayPath(FFileName), file.errorString()));
    SetText(decodeFile(file.readAll()));
}

const TMemIniFile::TSection *TMemIniFile::findSection(const QString &name) const
{
    for (const TSection &section : FSections)
        if (sameName(section.Name, name))
            return &section;
    return nullptr;
}

TMemIniFile::TSection *TMemIniFile::findSection(const QString &name)
{
    for (TSection &section : FSections)
        if (sameName(section.Name, name))
            return &section;
    return nullptr;
}

QString TMemIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    if (const TSection *s = findSection(section))
        for (const TEntry &entry : s->Entries)
            if (!entry.Name.isEmpty() && sameName(entry.Name, key))
                return entry.Value;
    return defaultValue;
}

void TMemIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    TSection *s = findSection(section);
    if (!s) {
        FSections.append(TSection{section, {}});
        s = &FSections.last();
    }
    for (TEntry &entry : s->Entries) {
        if (!entry.Name.isEmpty() && sameName(entry.Name, key)) {
            entry.Value = value;
            entry.Line = entry.Name + QLatin1Char('=') + value;
            return;
        }
    }
    s->Entries.append(TEntry{key, key + QLatin1Char('=') + value, value});
}

QStringList TMemIniFile::ReadSection(const QString &section) const
{
    QStringList names;
    if (const TSection *s = findSection(section))
        for (const TEntry &entry : s->Entries)
            if (!entry.Name.isEmpty())
                names << entry.Name;
    return names;
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList names;
    for (const TSection &section : FSections)
        names << section.Name;
    return names;
}

QStringList TMemIniFile::ReadSectionValues(const QString &section) const
{
    QStringList lines;
    if (const TSection *s = findSection(section))
        for (const TEntry &entry : s->Entries)
            lines << entry.Line;
    return lines;
}

bool TMemIniFile::SectionExists(const QString &section) const
{
    return !ReadSection(section).isEmpty();
}

bool TMemIniFile::ValueExists(const QString &section, const QString &key) const
{
    for (const QString &name : ReadSection(section))
        if (sameName(name, key))
            return true;
    return false;
}

void TMemIniFile::EraseSection(const QString &section)
{
    for (qsizetype i = 0; i < FSections.size(); ++i) {
        if (sameName(FSections.at(i).Name, section)) {
            FSections.removeAt(i);
            return;
        }
    }
}

void TMemIniFile::DeleteKey(const QString &section, const QString &key)
{
    TSection *s = findSection(section);
    if (!s)
        return;
    for (qsizetype i = 0; i < s->Entries.size(); ++i) {
        if (!s->Entries.at(i).Name.isEmpty() && sameName(s->Entries.at(i).Name, key)) {
            s->Entries.removeAt(i);
            return;
        }
    }
}

QStringList TMemIniFile::GetStrings() const
{
    QStringList lines;
    for (const TSection &section : FSections) {
        lines << QLatin1Char('[') + section.Name + QLatin1Char(']');
        for (const TEntry &entry : section.Entries)
            lines << entry.Line;
        lines << QString();
    }
    return lines;
}

void TMemIniFile::SetStrings(const QStringList &lines)
{
    Clear();
    TSection *current = nullptr;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            FSections.append(TSection{line.mid(1, line.size() - 2).trimmed(), {}});
            current = &FSections.last();
            continue;
        }
        if (!current)
            continue; // lines before the first section belong to none
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            current->Entries.append(TEntry{QString(), line, QString()});
            continue;
        }
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (name.isEmpty())
            current->Entries.append(TEntry{QString(), line, QString()});
        else
            current->Entries.append(TEntry{name, name + QLatin1Char('=') + value, value});
    }
}

void TMemIniFile::SetText(const QString &text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    SetStrings(normalized.split(QLatin1Char('\n')));
}

void TMemIniFile::UpdateFile() const
{
    Assert(!FFileName.isEmpty(), QStringLiteral("The INI object has no file name"));
    QFile file(platform::FileSystem::NativePath(FFileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(platform::FileSystem::DisplayPath(FFileName), file.errorString()));
    QString text;
    for (const QString &line : GetStrings())
        text += line + QStringLiteral("\r\n");
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw EInOutError(QStringLiteral("Stream write error. %1").arg(file.errorString()));
}
