// The INI reader loads the connection settings file and the server's
// parameter texts. The file is read as it is on disk (byte-order mark,
// UTF-8 or the ANSI code page) and as text; what it keeps must survive being
// written out and read again, and reads must find what was written.
#include "FuzzInput.h"

#include "common/MemIniFile.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString &iniFileName()
{
    static const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz-inifile-XXXXXX"));
    static const QString name = platform::FileSystem::WindowsPath(dir.filePath(QStringLiteral("fuzz.ini")));
    return name;
}

void checkRoundTrip(const TMemIniFile &ini)
{
    const QStringList lines = ini.GetStrings();
    TMemIniFile again;
    again.SetStrings(lines);
    FUZZ_CHECK(again.GetStrings() == lines);
    TMemIniFile asText;
    asText.SetText(lines.join(QStringLiteral("\r\n")));
    FUZZ_CHECK(asText.GetStrings() == lines);
}

// Names compare without regard to case; ASCII is enough to show it.
QString flipAsciiCase(const QString &text)
{
    QString flipped = text;
    for (QChar &c : flipped) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    }
    return flipped;
}

void checkReads(TMemIniFile &ini)
{
    const QStringList sections = ini.ReadSections();
    for (const QString &section : sections)
        for (const QString &key : ini.ReadSection(section))
            FUZZ_CHECK(ini.ValueExists(section, key));
    if (sections.isEmpty())
        return;
    const QStringList keys = ini.ReadSection(sections.first());
    const QString key = keys.isEmpty() ? QStringLiteral("Added") : keys.last();
    ini.WriteString(flipAsciiCase(sections.first()), flipAsciiCase(key), QStringLiteral(" a = b "));
    FUZZ_CHECK(ini.ReadString(sections.first(), key, QString()) == QStringLiteral(" a = b "));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const QByteArray bytes = input.Rest();

    TMemIniFile fromText;
    fromText.SetText(QString::fromUtf8(bytes));
    checkRoundTrip(fromText);
    checkReads(fromText);

    QFile file(platform::FileSystem::NativePath(iniFileName()));
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
    file.close();
    TMemIniFile fromFile(iniFileName());
    checkRoundTrip(fromFile);
    return 0;
}
