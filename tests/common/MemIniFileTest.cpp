/*
 * Checks an INI store kept in memory: parsing, lookup, edits, the text it gives back, and loading
 * and saving. The reading tests share one awkward sample text, from which settings() builds a
 * fresh object for each caller. Edits change the object alone, and the file tests call
 * UpdateFile() to put them on disk. Section and key names are matched without regard to case, and
 * when a section is repeated the first one answers.
 */
#include "common/MemIniFile.h"
#include "base/Exception.h"
#include "common/Log.h"
#include "support/TestPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each oddity here is relied on below: a key before any section, padding around a value, a
// commented-out key, mixed line endings, a section repeated in other case and one without keys.
const char *const SettingsText =
    "; connection settings\n"
    "orphan=before any section\n"
    "[SERVER]\n"
    "  ServerMode = http  \n"
    "Interactive=\n"
    "; Interactive=TRUE\n"
    "\n"
    "[HTTP]\r\n"
    "URL=http://127.0.0.1:8080/app?a=b\r\n"
    "just a line\r\n"
    "[server]\n"
    "ServerMode=CORBA\n"
    "Extra=1\n"
    "[CORBA]\n";

TMemIniFile settings()
{
    TMemIniFile ini;
    ini.SetText(QString::fromLatin1(SettingsText));
    return ini;
}

// A fatal assertion needs a function returning void and ends only this helper, so the calling test
// would go on. The file closes on return, which makes the bytes readable for the caller.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(MemIniFile, ReadsSectionsAndKeysInFileOrder)
{
    const TMemIniFile ini = settings();
    // The listing is literal: the repeated section appears again in its own spelling, and the
    // section without keys is included.
    EXPECT_EQ(ini.ReadSections(),
              QStringList({QStringLiteral("SERVER"), QStringLiteral("HTTP"), QStringLiteral("server"), QStringLiteral("CORBA")}));
    // "Server" finds the first "[SERVER]", so the key Extra of the later "[server]" is missing, as
    // is the commented-out Interactive.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Server")), QStringList({QStringLiteral("ServerMode"), QStringLiteral("Interactive")}));
    // Unlike a key lookup, this listing keeps the line that has no "=".
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("http")),
              QStringList({QStringLiteral("URL=http://127.0.0.1:8080/app?a=b"), QStringLiteral("just a line")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("none")), QStringList());
}

TEST(MemIniFile, ReadStringTrimsMatchesWithoutCaseAndFindsTheFirst)
{
    const TMemIniFile ini = settings();
    // "<default>" is the fallback passed to the call, so a row expecting it means that no such key
    // was found, while an empty expectation means a key with an empty value. The orphan line
    // stands before the first header and belongs to no section.
    struct Case {
        const char *section;
        const char *key;
        const char *expected;
    } cases[] = {
        {"SERVER", "ServerMode", "http"},       // trimmed; the repeated section is not read
        {"server", "SERVERMODE", "http"},
        {"SERVER", "Interactive", ""},           // present but empty: not the default
        {"SERVER", "Extra", "<default>"},        // only in the repeated section
        {"HTTP", "URL", "http://127.0.0.1:8080/app?a=b"}, // the first "=" splits
        {"HTTP", "just a line", "<default>"},
        {"NONE", "URL", "<default>"},
        {"SERVER", "orphan", "<default>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ini.ReadString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("<default>")),
                  QString::fromLatin1(c.expected))
            << c.section << "/" << c.key;
}

TEST(MemIniFile, SectionExistsOnlyWithKeys)
{
    const TMemIniFile ini = settings();
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("server")));
    // The header is in the text and ReadSections() lists it, but without a key the section does
    // not count as existing.
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("CORBA")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("NONE")));
    // An empty value is enough for a key to exist.
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("SERVER"), QStringLiteral("interactive")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("SERVER"), QStringLiteral("Extra")));
}

TEST(MemIniFile, EditsKeepTheOrderAndShowInTheText)
{
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[A]\nk1=v1\nk2=v2\n[B]\nx=1\n"));
    // Overwriting keeps the key's place and its first spelling: the text still shows "k1", not
    // "K1".
    ini.WriteString(QStringLiteral("a"), QStringLiteral("K1"), QStringLiteral("new"));
    ini.WriteString(QStringLiteral("A"), QStringLiteral("k3"), QStringLiteral("v3"));
    // An unknown section is added at the end, and an empty value is still written, as "y=".
    ini.WriteString(QStringLiteral("C"), QStringLiteral("y"), QString());
    ini.DeleteKey(QStringLiteral("A"), QStringLiteral("K2"));
    // Deleting from a section that does not exist changes nothing.
    ini.DeleteKey(QStringLiteral("none"), QStringLiteral("x"));
    ini.EraseSection(QStringLiteral("b"));
    // An empty line follows each section in the output, although the input had none.
    EXPECT_EQ(ini.GetStrings(), QStringList({QStringLiteral("[A]"), QStringLiteral("k1=new"), QStringLiteral("k3=v3"),
                                             QString(), QStringLiteral("[C]"), QStringLiteral("y="), QString()}));

    TMemIniFile copy;
    copy.SetStrings(ini.GetStrings());
    // Feeding the lines back gives the same lines, so the separating empty lines do not pile up
    // over repeated saves.
    EXPECT_EQ(copy.GetStrings(), ini.GetStrings());
    EXPECT_EQ(copy.ReadString(QStringLiteral("C"), QStringLiteral("y"), QStringLiteral("d")), QString());
}

TEST(MemIniFile, MissingFileLoadsEmptyAndUpdateFileWritesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tarvo2Clnt.ini"));
    // A missing file is an empty store, not an error, and loading does not create it.
    TMemIniFile ini(path);
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    ini.WriteString(QStringLiteral("COMMON"), QStringLiteral("Имя"), QStringLiteral("Значение"));
    ini.UpdateFile();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The saved form is UTF-8 without a byte order mark, with CR LF line ends and an empty line
    // after the section.
    EXPECT_EQ(file.readAll(), QStringLiteral("[COMMON]\r\nИмя=Значение\r\n\r\n").toUtf8());

    // Windows-form name, other case.
    const TMemIniFile reread(QDir::toNativeSeparators(dir.path()).replace(QLatin1Char('/'), QLatin1Char('\\')) +
                             QStringLiteral("\\TARVO2CLNT.INI"));
    // A hit shows that the backslash path with its capital file name reached the existing file,
    // and that case is ignored for Cyrillic keys too.
    EXPECT_EQ(reread.ReadString(QStringLiteral("common"), QStringLiteral("имя"), QString()), QStringLiteral("Значение"));
}

TEST(MemIniFile, FileEncodingIsDetected)
{
    QTemporaryDir dir;
    struct Case {
        // The last row's bytes C4 E0 are not valid UTF-8, because E0 cannot continue a sequence
        // begun by C4; that is what tells the two unmarked encodings apart.
        QByteArray bytes;
        const char *what;
    } cases[] = {
        {QStringLiteral("[S]\nk=Да\n").toUtf8(), "UTF-8"},
        {QByteArray("\xEF\xBB\xBF") + QStringLiteral("[S]\nk=Да\n").toUtf8(), "UTF-8 with BOM"},
        {QByteArray("[S]\nk=\xC4\xE0\n"), "Windows-1251"},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("s.ini"));
        writeFile(path, c.bytes);
        EXPECT_EQ(TMemIniFile(path).ReadString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("Да"))
            << c.what;
    }
}

TEST(MemIniFile, UnreadableOrUnwritableFilesRaise)
{
    QTemporaryDir dir;
    // A folder exists but cannot be read as a file, so this raises where a missing path would not.
    EXPECT_THROW(TMemIniFile(dir.path()), EFOpenError);
    TMemIniFile ini;
    // With false the object takes the folder's name without raising, unlike the constructor above,
    // so the failure comes only at the save.
    ini.Rename(dir.path(), false);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_THROW(ini.UpdateFile(), EFCreateError);
    // Saving without a file name is a caller's mistake and raises an assertion error rather than a
    // file error.
    EXPECT_THROW(TMemIniFile().UpdateFile(), EAssertionFailed);
}
