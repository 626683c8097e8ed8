// The settings tool: a round trip through export and import, a value written
// by the program read by the updater's parameters, and bad input that gets a
// clear error and changes nothing.
#include "common/VarsInit.h"
#include "params/UpdaterParams.h"
#include "support/TestPrint.h"
#include "tools/regtool/RegTool.h"
#include "tools/regtool/RegValue.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

// The tests keep their own values in this branch, and SetUp deletes its parent in both hives, so
// each test starts without it. A test that writes to the updater's real keys has to delete them
// itself.
const QString Key = QStringLiteral("HKCU\\Software\\RegToolTest\\Updater");

// Runs the tool's entry function inside the test process with strings in place of the standard
// streams. The members output and errors hold the text of the latest run only, so a test checks
// them before it calls Run or Snapshot again.
class RegToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // UPDATER_TEST_HOME must be set for the run: the folder is built straight from it and then
        // removed with everything in it.
        folder = qEnvironmentVariable("UPDATER_TEST_HOME") + QStringLiteral("/regtool");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // /f keeps the deletions from asking, and with it a key that is not there is no error. The
        // first test therefore starts the same way as the later ones.
        Run({"delete", "HKCU\\Software\\RegToolTest", "/f"});
        Run({"delete", "HKLM\\Software\\RegToolTest", "/f"});
    }

    // Runs the tool in-process; answer is what the input holds for a question.
    int Run(const QStringList &args, const QString &answer = QString())
    {
        // The line end is added here, so the default answer is an empty line and not the end of
        // the input. A test that needs an input with nothing in it calls RunWithInput.
        return RunWithInput(args, (answer + QLatin1Char('\n')).toUtf8());
    }
    // The same with these bytes as the standard input.
    int RunWithInput(const QStringList &args, const QByteArray &bytes)
    {
        output.clear();
        errors.clear();
        // The buffer is declared before the stream that reads it, so it outlives that stream.
        QBuffer input;
        input.setData(bytes);
        input.open(QIODevice::ReadOnly);
        QTextStream out(&output), err(&errors), in(&input);
        return RunRegTool(args, out, err, in);
    }
    // A failed ASSERT returns from this helper only, and the test goes on without the file. The
    // name may hold a subfolder, which must exist already.
    void WriteFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Everything below the test's key, as export writes it ("" when there is none).
    QString Snapshot()
    {
        // The export is a run of its own and replaces output and errors, so look at those before
        // taking a snapshot.
        const QString file = folder + QStringLiteral("/snapshot.reg");
        // An export of a missing key leaves no file behind. Without this removal the previous
        // snapshot would be read again and a deleted key would seem to be still there.
        QFile::remove(file);
        Run({"export", "HKCU\\Software\\RegToolTest", file});
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Goes to the registry directly and not through the tool's query, so a mistake in the tool's
    // printing cannot hide one in its storing. The check is an EXPECT because gtest's ASSERT
    // cannot be used in a function that returns a value.
    static TRegValue Read(const QString &name)
    {
        platform::TRegistry reg(platform::KEY_READ);
        EXPECT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\Software\\RegToolTest\\Updater")));
        return TRegValue::Read(reg, name);
    }

    QString folder, output, errors;
};

} // namespace

TEST_F(RegToolTest, ExportAndImportGiveBackEveryValue)
{
    // Each row is a name, a type and the data as typed on the command line. The rows cover what
    // the file format has to escape or convert: quotes, backslashes, non-ASCII text, the largest
    // DWORD, hex digits in mixed case and an empty string.
    const QStringList values[] = {
        {"UpdateKind", "REG_DWORD", "4"},
        {"Max", "REG_DWORD", "0xFFFFFFFF"},
        {"Path", "REG_SZ", "\\\\srv\\share \"новая\""},
        {"ExPathes", "REG_SZ", "\\\\a\\b;\\\\c\\d"},
        {"Home", "REG_EXPAND_SZ", "%HOME%\\клиент"},
        {"Blob", "REG_BINARY", "00ff10Ab"},
        {"Empty", "REG_SZ", ""},
        // A line break has no place in a quoted text of the file: such a
        // string travels as hex(1), as the system's own editor writes it.
        {"Lines", "REG_SZ", "первая\nвторая\r\nтретья"},
    };
    for (const QStringList &v : values)
        ASSERT_EQ(Run({"add", Key, "/v", v[0], "/t", v[1], "/d", v[2], "/f"}), 0) << errors.toStdString();
    ASSERT_EQ(Run({"add", Key + "\\Sub", "/v", "Inner", "/t", "REG_SZ", "/d", "x"}), 0);
    const QString exported = Snapshot();
    // The key asked for gets a section of its own although it holds no values, only the subkey
    // Updater.
    EXPECT_TRUE(exported.startsWith("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\RegToolTest]\n"))
        << exported.toStdString();
    // In the file a backslash is doubled and a quote gets a backslash, and the C++ literal escapes
    // both once more. The bytes of hex(1) are UTF-16 with the low byte first: "п" is U+043F and
    // gives 3f,04, a line feed gives 0a,00, and the closing 00,00 is the string's terminator.
    for (const char *line : {"\"UpdateKind\"=dword:00000004\n", "\"Max\"=dword:ffffffff\n",
                             "\"Path\"=\"\\\\\\\\srv\\\\share \\\"новая\\\"\"\n", "\"Blob\"=hex:00,ff,10,ab\n",
                             "\"Lines\"=hex(1):3f,04,35,04,40,04,32,04,30,04,4f,04,0a,00,32,04,42,04,3e,04,40,04,30,04,4f,04,0d,00,0a,00,42,04,40,04,35,04,42,04,4c,04,4f,04,00,00\n",
                             "[HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater\\Sub]\n\"Inner\"=\"x\"\n"})
        EXPECT_TRUE(exported.contains(QString::fromUtf8(line))) << line << "\n" << exported.toStdString();

    // The next Snapshot removes snapshot.reg, so the text to import must be copied away first.
    ASSERT_TRUE(QFile::copy(folder + "/snapshot.reg", folder + "/rollout.reg"));
    ASSERT_EQ(Run({"delete", "HKCU\\Software\\RegToolTest", "/f"}), 0);
    EXPECT_EQ(Snapshot(), QString());
    ASSERT_EQ(Run({"import", folder + "/rollout.reg"}), 0) << errors.toStdString();
    // Equal text shows that nothing was lost between two exports. The typed reads after it are
    // needed too, because an export and an import that were wrong in the same way would still
    // agree with each other.
    EXPECT_EQ(Snapshot(), exported);
    EXPECT_EQ(Read("Home").Type, platform::RegDataType::ExpandString);
    EXPECT_EQ(Read("Home").Text, QStringLiteral("%HOME%\\клиент"));
    EXPECT_EQ(Read("Max").DWord, 0xFFFFFFFFu);
    EXPECT_EQ(Read("Lines").Type, platform::RegDataType::String);
    EXPECT_EQ(Read("Lines").Text, QStringLiteral("первая\nвторая\r\nтретья"));

    // With "-" as the file the export goes to the standard output, and it must be the same text as
    // in the file.
    ASSERT_EQ(Run({"export", "HKCU\\Software\\RegToolTest", "-"}), 0);
    EXPECT_EQ(output, exported);
    ASSERT_EQ(Run({"query", Key, "/v", "UpdateKind"}), 0);
    EXPECT_TRUE(output.contains("    UpdateKind    REG_DWORD    0x4\n")) << output.toStdString();
}

TEST_F(RegToolTest, ImportTakesDeletionsContinuedHexAndUtf16Files)
{
    // The order of the lines matters: "Gone" is set and then deleted by "=-", and the key Old is
    // created and then deleted by the minus after its bracket. Blob is split by a backslash at the
    // line's end, and its three bytes must come together again.
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n; rollout\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater]\r\n"
                                        "\"Blob\"=hex:01,02,\\\r\n  03\r\n\"Gone\"=\"x\"\r\n\"Gone\"=-\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\RegToolTest\\Old]\r\n"
                                        "[-HKEY_CURRENT_USER\\Software\\RegToolTest\\Old]\r\n");
    QFile file(folder + "/utf16.reg");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // FF FE is the mark of little-endian UTF-16. utf16() gives the code units in the machine's own
    // byte order, so mark and text agree on a little-endian machine. Each unit takes two bytes,
    // hence the size times 2.
    file.write("\xFF\xFE");
    file.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    // Closing writes out what is still buffered before the tool opens the file by its name.
    file.close();
    ASSERT_EQ(Run({"import", file.fileName()}), 0) << errors.toStdString();
    EXPECT_EQ(Read("Blob").Bytes, QByteArray("\x01\x02\x03"));
    // The exit code 1 shows that the value is gone, and on the next line the same for the key.
    EXPECT_EQ(Run({"query", Key, "/v", "Gone"}), 1);
    EXPECT_EQ(Run({"query", "HKCU\\Software\\RegToolTest\\Old"}), 1);
}

TEST_F(RegToolTest, ValueWrittenByTheProgramIsReadByTheUpdatersParameters)
{
    for (const QStringList &args : {QStringList{"add", Key, "/v", "UpdateKind", "/t", "REG_DWORD", "/d", "4", "/f"},
                                    QStringList{"add", Key, "/v", "ExPathes", "/t", "REG_SZ", "/d", "\\\\a\\b;\\\\c\\d", "/f"},
                                    QStringList{"add", Key, "/v", "Path", "/t", "REG_SZ", "/d", "\\\\srv\\share", "/f"}}) {
        // Here the built program runs as a process of its own, so the values reach the parameters
        // below only through the stored registry and not through anything held in this process.
        QProcess tool;
        tool.start(QStringLiteral(UPDATER_REG), args);
        ASSERT_TRUE(tool.waitForFinished(30000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    // The variables are shared by the whole process. The first reset drops what earlier tests set,
    // and the one at the end keeps this test's RegistryRoot from reaching later ones.
    ResetVars();
    Vars().RegistryRoot = QStringLiteral("\\Software\\RegToolTest\\");
    TUpdaterParams params;
    params.Load();
    EXPECT_EQ(params.Get_UpdateKind(), 4);
    EXPECT_EQ(params.ExPathes(), QStringLiteral("\\\\a\\b;\\\\c\\d"));
    EXPECT_EQ(params.Path(), QStringLiteral("\\\\srv\\share"));
    ResetVars();
}

const QByteArray Header = "Windows Registry Editor Version 5.00\n\n";
// The tool checks the kind of a value by name only under the updater's own keys, so the file with
// the wrong kind needs this section and not the test's.
const QByteArray UpdaterSection = "[HKEY_CURRENT_USER\\Software\\Pelmar\\ClientUpdater\\2.50\\Updater]\n";

TEST_F(RegToolTest, BadInputGetsAClearErrorAndChangesNothing)
{
    // The stored value is 1 while several files below set 2 before their bad line, so an import
    // that wrote as it read would show in the snapshot. A value that is new is added without a
    // question, so /f is not needed.
    ASSERT_EQ(Run({"add", Key, "/v", "UpdateKind", "/t", "REG_DWORD", "/d", "1"}), 0);
    const QByteArray section = "[HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater]\n";
    // Texts with a NUL are given with their length, since a plain literal would end at the NUL;
    // "A"="a, NUL, b" and the line end make 10 bytes. In nulhex.reg the NUL between 61,00 and
    // 62,00 is the bad one, while the last 00,00 is the terminator. In latin1.reg the lone byte E9
    // is not valid UTF-8, and utf16.reg ends in D800, half of a surrogate pair.
    const struct {
        const char *name;
        QByteArray text;
    } files[] = {
        {"bad.reg", Header + section + "\"UpdateKind\"=dword:00000002\n\"Path\"=dword:xyz\n"},
        {"noheader.reg", section + "\"UpdateKind\"=dword:00000002\n"},
        {"twohives.reg", Header + section + "\"UpdateKind\"=dword:00000002\n[HKLM\\Software\\X]\n"},
        // What cannot be stored as written is refused, not cut at the NUL or
        // turned into U+FFFD.
        {"nulvalue.reg", Header + section + QByteArray("\"A\"=\"a\0b\"\n", 10)},
        {"nulname.reg", Header + section + QByteArray("\"a\0b\"=\"x\"\n", 10)},
        {"nulkey.reg", Header + QByteArray("[HKEY_CURRENT_USER\\Software\\RegToolTest\\a\0b]\n", 44)},
        {"nulhex.reg", Header + section + "\"A\"=hex(1):61,00,00,00,62,00,00,00\n"},
        {"latin1.reg", Header + section + "\"A\"=\"caf\xe9\"\n"},
        {"utf16.reg", QByteArray("\xFF\xFE", 2) + QByteArray("W\0\0\xD8", 4)},
        {"updaterkind.reg", Header + UpdaterSection + "\"Path\"=\"/mnt/share\"\n\"UpdateKind\"=\"1\"\n"},
    };
    for (const auto &f : files)
        WriteFile(QLatin1String(f.name), f.text);
    // Taken after the one good value is stored; every case must leave exactly this text.
    const QString before = Snapshot();

    // The error is a part of the expected message, not the whole of it.
    struct Case {
        QStringList args;
        const char *error;
    };
    const Case cases[] = {
        {{"add", Key, "/v", "UpdateKind", "/t", "REG_QWORD", "/d", "2", "/f"}, "Unknown value type \"REG_QWORD\""},
        {{"add", Key, "/v", "UpdateKind", "/t", "REG_DWORD", "/d", "two", "/f"}, "Invalid REG_DWORD data \"two\""},
        {{"add", Key, "/v", "UpdateKind", "/t", "REG_DWORD", "/d", "-1", "/f"}, "Invalid REG_DWORD data \"-1\""},
        {{"add", Key, "/v", "UpdateKind", "/t", "REG_DWORD", "/d", "4294967296", "/f"}, "Invalid REG_DWORD data"},
        {{"add", Key, "/v", "Blob", "/t", "REG_BINARY", "/d", "abc", "/f"}, "Invalid REG_BINARY data \"abc\""},
        {{"add", Key, "/t", "REG_SZ", "/d", "x"}, "add needs /v NAME"},
        {{"add", "HKCR\\Software", "/v", "A", "/d", "x"}, "Unknown hive \"HKCR\""},
        {{"query", "HKCU\\Software\\RegToolTest\\Missing"}, "The key HKEY_CURRENT_USER\\Software\\RegToolTest\\Missing does not exist"},
        {{"query", Key, "/v", "Missing"}, "No value \"Missing\" in HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater"},
        {{"delete", "HKCU\\Software\\RegToolTest\\Missing"}, "does not exist"},
        {{"delete", Key, "/v", "Missing"}, "No value \"Missing\""},
        {{"import", folder + "/bad.reg"}, "bad.reg, line 5: \"xyz\" is not a DWORD"},
        {{"import", folder + "/noheader.reg"}, "line 1: the file does not begin with \"Windows Registry Editor Version 5.00\""},
        {{"import", folder + "/twohives.reg"}, "twohives.reg, line 5: HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater and "
                                                "HKEY_LOCAL_MACHINE\\Software\\X are in two hives"},
        {{"import", folder + "/nulvalue.reg"}, "nulvalue.reg, line 4: a NUL character in the text"},
        {{"import", folder + "/nulname.reg"}, "nulname.reg, line 4: a NUL character in the value name"},
        {{"import", folder + "/nulkey.reg"}, "nulkey.reg, line 3: a NUL character in the key name"},
        {{"import", folder + "/nulhex.reg"}, "nulhex.reg, line 4: a NUL character in the text"},
        {{"import", folder + "/latin1.reg"}, "latin1.reg, line 4: bytes that are not UTF-8 text"},
        {{"import", folder + "/utf16.reg"}, "utf16.reg, line 1: the file is not valid UTF-16 text"},
        {{"import", folder + "/updaterkind.reg"}, "updaterkind.reg, line 5: UpdateKind is a REG_DWORD value of the updater, not REG_SZ"},
        {{"import", folder + "/none.reg"}, "Cannot read"},
        // An endless input is refused once it is larger than any settings file.
        {{"import", "/dev/zero"}, "/dev/zero holds more than 128 MiB"},
        {{"move", Key}, "Unknown command \"move\""},
        {{"where", "/REGNAM:R"}, "No folder \"/REGNAM:R\""},
    };
    // The snapshot comes last in each round because its own run replaces the errors and the output
    // checked before it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(Run(c.args), 1);
        EXPECT_TRUE(errors.startsWith("ERROR: ")) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.error))) << errors.toStdString();
        // A query that fails must not have printed the key's name or a first part of the answer,
        // which a script could take for a result.
        if (c.args[0] == QLatin1String("query")) {
            EXPECT_EQ(output, QString()) << "an answer half given";
        }
        EXPECT_EQ(Snapshot(), before);
    }
    EXPECT_EQ(Run({"query", "HKCU\\Software\\Pelmar\\ClientUpdater\\2.50\\Updater"}), 1) << "updaterkind.reg was half applied";
}

TEST_F(RegToolTest, TheUpdatersValuesTakeTheKindItReads)
{
    // The user's key carries the program's version and the machine's key does not; the tool has to
    // know both forms as the updater's.
    const QString updater = QStringLiteral("HKCU\\Software\\Pelmar\\ClientUpdater\\2.50\\Updater");
    const QString machine = QStringLiteral("HKLM\\Software\\Pelmar\\ClientUpdater\\Updater");
    // The kind depends on the key and the name together: UpdateKind becomes a REG_DWORD under the
    // updater's key and a REG_SZ under the test's own. The name is compared without regard to
    // case, as "path" shows, and it is reported as it was typed.
    const struct {
        QStringList args;
        int code;
        const char *shown; // in the output, or in the error
    } cases[] = {
        // Without /t the kind the updater reads; REG_SZ for any other name or key.
        {{"add", updater, "/v", "UpdateKind", "/d", "5", "/f"}, 0, "UpdateKind is now REG_DWORD 0x5"},
        {{"add", updater, "/v", "path", "/d", "/mnt/share", "/f"}, 0, "path is now REG_SZ /mnt/share"},
        {{"add", machine, "/v", "CheckUpdate", "/d", "0", "/f"}, 0, "CheckUpdate is now REG_DWORD 0x0"},
        {{"add", updater, "/v", "Other", "/d", "5", "/f"}, 0, "Other is now REG_SZ 5"},
        {{"add", Key, "/v", "UpdateKind", "/d", "5", "/f"}, 0, "UpdateKind is now REG_SZ 5"},
        // A wrong /t is refused with the kind expected named.
        {{"add", updater, "/v", "UpdateKind", "/t", "REG_SZ", "/d", "5", "/f"}, 1,
         "UpdateKind is a REG_DWORD value of the updater, not REG_SZ"},
        {{"add", updater, "/v", "ExPathes", "/t", "REG_EXPAND_SZ", "/d", "%HOME%", "/f"}, 1,
         "ExPathes is a REG_SZ value of the updater, not REG_EXPAND_SZ"},
        {{"add", updater, "/v", "ServerUpdateKind", "/t", "REG_BINARY", "/d", "01", "/f"}, 1,
         "ServerUpdateKind is a REG_DWORD value of the updater, not REG_BINARY"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(Run(c.args), c.code) << errors.toStdString();
        // A run that succeeds speaks on the output and a refused one on the errors, so the
        // expected code chooses the text to search.
        EXPECT_TRUE((c.code ? errors : output).contains(QString::fromUtf8(c.shown))) << output.toStdString() << errors.toStdString();
    }
    // SetUp does not clear these keys. Left behind, they would change what other tests find under
    // the updater's keys, such as the where test and the last check of the bad input test.
    Run({"delete", "HKCU\\Software\\Pelmar", "/f"});
    Run({"delete", "HKLM\\Software\\Pelmar", "/f"});
}

TEST_F(RegToolTest, EveryChangeSaysWhetherItChangedAndAScriptRunsTwice)
{
    // Besides the two values the file deletes a value and a key that do not exist, which must not
    // count as changes.
    WriteFile("rollout.reg", Header + "[HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater]\n\"UpdateKind\"=dword:00000001\n"
                                      "\"Path\"=\"/mnt/share\"\n\"Gone\"=-\n[-HKEY_CURRENT_USER\\Software\\RegToolTest\\Old]\n");
    // The steps build on each other: the import finds the Path of the first step, the third step
    // deletes that Path, and the last deletes the key the others used. Changing their order
    // changes the expected texts.
    const struct {
        QStringList args;
        const char *first;
        const char *second;
    } steps[] = {
        {{"add", Key, "/v", "Path", "/d", "/mnt/share", "/f"},
         "Changed: HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater Path is now REG_SZ /mnt/share\n",
         "Unchanged: HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater Path is already REG_SZ /mnt/share\n"},
        // Path is there already: only UpdateKind changes.
        {{"import", folder + "/rollout.reg"}, "rollout.reg: 1 changed\n", "rollout.reg: nothing changed\n"},
        {{"delete", Key, "/v", "Path", "/f"}, "Changed: the value Path of HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater is deleted\n",
         "Unchanged: no value Path in HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater\n"},
        {{"delete", Key, "/f"}, "Changed: the key HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater is deleted\n",
         "Unchanged: the key HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater does not exist\n"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.args.join(' ').toStdString());
        // The first run makes the change and the second finds it made. Both must end with 0, so
        // that a script which stops at errors can be run again.
        ASSERT_EQ(Run(step.args), 0) << errors.toStdString();
        EXPECT_TRUE(output.contains(QString::fromUtf8(step.first))) << output.toStdString();
        ASSERT_EQ(Run(step.args), 0) << errors.toStdString();
        EXPECT_TRUE(output.contains(QString::fromUtf8(step.second))) << output.toStdString();
    }
}

TEST_F(RegToolTest, ImportReadsTheStandardInput)
{
    // The key does not exist yet, so the section and its value are two entries and both count as
    // changed. The section uses the short hive name HKCU, which the import takes as well as the
    // long one.
    ASSERT_EQ(RunWithInput({"import", "-"}, Header + "[HKCU\\Software\\RegToolTest\\Updater]\n\"Path\"=\"из stdin\"\n"), 0)
        << errors.toStdString();
    EXPECT_EQ(output, QStringLiteral("Imported 2 entries from -: 2 changed\n"));
    EXPECT_EQ(Read("Path").Text, QStringLiteral("из stdin"));
}

TEST_F(RegToolTest, HelpAndVersionEndWithZeroOnTheOutput)
{
    // --version must stay last in this list: the check after the loop reads the output of the last
    // run.
    for (const char *option : {"--help", "-h", "/?", "--version"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(Run({QString::fromLatin1(option)}), 0);
        EXPECT_EQ(errors, QString());
        EXPECT_TRUE(output.startsWith(QStringLiteral("updater-reg"))) << output.toStdString();
    }
    // The pattern is anchored at both ends, so the version line has to be the whole output: four
    // numbers and a line end.
    EXPECT_TRUE(output.contains(QRegularExpression(QStringLiteral("^updater-reg \\d+\\.\\d+\\.\\d+\\.\\d+\n$"))))
        << output.toStdString();
    EXPECT_EQ(Run({}), 1) << "no command at all is a usage error";
}

TEST_F(RegToolTest, ADamagedDatabaseIsNamedNotTakenForAMissingKey)
{
    const QString broken = folder + QStringLiteral("/broken");
    QDir().mkpath(broken);
    // The file has the database's name but holds only the letter x, so it exists and can be
    // opened, yet it has no valid SQLite header.
    QFile damaged(broken + QStringLiteral("/registry.db"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    // The folder is switched for this process and must be switched back at the end, or the later
    // tests would use the damaged database. The loop has only EXPECT checks, because a failed
    // ASSERT would return before the old value is restored.
    const QByteArray previous = qgetenv("PELMAR_REGISTRY_DIR");
    qputenv("PELMAR_REGISTRY_DIR", broken.toLocal8Bit());
    const QString expected =
        QStringLiteral("ERROR: The registry database cannot be used: ") + broken + QStringLiteral("/registry.db: file is not a database");
    // Reading, writing and deleting must each report the damage. The deletion matters most: with
    // /f a missing key is a success, and a damaged database must not pass for one.
    for (const QStringList &args : {QStringList{"query", Key}, QStringList{"add", Key, "/v", "A", "/d", "x", "/f"},
                                    QStringList{"delete", Key, "/f"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(Run(args), 1);
        EXPECT_TRUE(errors.startsWith(expected)) << errors.toStdString();
    }
    qputenv("PELMAR_REGISTRY_DIR", previous);
}


TEST_F(RegToolTest, WithoutForceOnlyYesConfirms)
{
    ASSERT_EQ(Run({"add", Key, "/v", "Path", "/d", "old"}), 0);
    // Only the word "Yes" in exactly this case confirms; "yes" and "YES" are refused like "n". The
    // last entry is an empty line, since Run adds the line end. A refusal gives 1 and leaves the
    // old value.
    for (const char *answer : {"y", "yes", "YES", "да", "n", ""}) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(Run({"add", Key, "/v", "Path", "/d", "new"}, QString::fromUtf8(answer)), 1);
        EXPECT_EQ(Read("Path").Text, QStringLiteral("old"));
    }
    // Spaces around the word are allowed.
    EXPECT_EQ(Run({"add", Key, "/v", "Path", "/d", "new"}, " Yes "), 0);
    EXPECT_EQ(Read("Path").Text, QStringLiteral("new"));
    // Deletions ask in the same way: an empty answer keeps the value, and "Yes" on the next line
    // removes the whole key, which the last query confirms.
    EXPECT_EQ(Run({"delete", Key, "/v", "Path"}, ""), 1);
    EXPECT_EQ(Run({"delete", Key}, "Yes"), 0);
    EXPECT_EQ(Run({"query", Key}), 1);
}

TEST_F(RegToolTest, AQuestionNotAnsweredYesEndsWithOneErrorLine)
{
    // Without /f from cron the input is empty: the run must say why it changed nothing.
    ASSERT_EQ(Run({"add", Key, "/v", "Path", "/d", "old"}), 0);
    // The inputs go in as they stand, with their own line ends. An empty one is the end of the
    // input at once, which differs from the empty line that Run would send.
    struct Case {
        QStringList args;
        QString input;
        const char *named;
    } cases[] = {
        {{"add", Key, "/v", "Path", "/d", "new"}, QStringLiteral("n\n"), "Path"},
        {{"add", Key, "/v", "Path", "/d", "new"}, QString(), "Path"},
        {{"delete", Key, "/v", "Path"}, QStringLiteral("нет\n"), "Path"},
        {{"delete", Key}, QString(), "RegToolTest\\Updater"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString() + " <<" + c.input.toStdString());
        EXPECT_EQ(RunWithInput(c.args, c.input.toUtf8()), 1);
        // When someone types an answer, their line end also closes the line of the question. At
        // the end of the input there is none, so the tool must add it, or the error would continue
        // the question's line on a terminal.
        if (c.input.isEmpty()) { // nobody typed the line end
            EXPECT_TRUE(output.endsWith(QLatin1Char('\n'))) << "the question's line is left open: " << output.toStdString();
        }
        // One line end means one error line. It must name what was to be changed and mention /f,
        // so that a log alone explains the failure.
        EXPECT_EQ(errors.count(QLatin1Char('\n')), 1) << errors.toStdString();
        EXPECT_TRUE(errors.startsWith(QStringLiteral("ERROR: "))) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.named)) && errors.contains(QStringLiteral("/f")))
            << errors.toStdString();
        // No case may change anything, the refused deletion of the whole key included, so each
        // case still starts from the value "old".
        EXPECT_EQ(Read("Path").Text, QStringLiteral("old"));
    }
}

TEST_F(RegToolTest, WhereNamesTheKeysTheUpdaterReadsForAFolder)
{
    const QString versioned = folder + QStringLiteral("/versioned");
    const QString plain = folder + QStringLiteral("/plain");
    QDir().mkpath(versioned);
    QDir().mkpath(plain);
    // The copied program carries version 2.50 in its resources. The shell script written next has
    // the same file name but no resources, which gives the second kind of folder.
    ASSERT_TRUE(QFile::copy(QStringLiteral(UPDATER_TEST_DATA "/version_2_50.exe"), versioned + QStringLiteral("/MainController.exe")));
    WriteFile(QStringLiteral("plain/MainController.exe"), "#!/bin/sh\n");
    const QString user = QStringLiteral("User key: HKEY_CURRENT_USER\\Software\\Pelmar\\ClientUpdater\\");
    const QString machine = QStringLiteral("Machine key: HKEY_LOCAL_MACHINE\\Software\\Pelmar\\ClientUpdater\\");
    // The version appears only in the user's key, while the prefix and the name are added to both,
    // each after an underscore: P and R give "2.50_P_R" for the user and "_P_R" for the machine.
    // Without a version only the underscored part remains. The options work in either case and
    // before or after the folder.
    const struct {
        QStringList args;
        QString client, userKey, machineKey;
    } cases[] = {
        {{"where", versioned}, "version 2.50\n", user + "2.50\\Updater, in ", machine + "Updater, in "},
        {{"where", versioned, "/PREFIX:P", "/REGNAME:R"}, "version 2.50\n", user + "2.50_P_R\\Updater, in ", machine + "_P_R\\Updater, in "},
        {{"where", "/regname:R", versioned}, "version 2.50\n", user + "2.50_R\\Updater, in ", machine + "_R\\Updater, in "},
        {{"where", plain}, "no version resource\n", user + "Updater, in ", machine + "Updater, in "},
        {{"where", plain, "/PREFIX:P"}, "no version resource\n", user + "_P\\Updater, in ", machine + "_P\\Updater, in "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        ASSERT_EQ(Run(c.args), 0) << errors.toStdString();
        const QStringList lines = output.split(QLatin1Char('\n'));
        // The three lines are read by index below, so a shorter output must stop the test here.
        ASSERT_GE(lines.size(), 3) << output.toStdString();
        // The split has removed the line ends, so the expected text loses its own as well.
        EXPECT_TRUE(lines[0].endsWith(c.client.trimmed())) << output.toStdString();
        EXPECT_TRUE(lines[1].startsWith(c.userKey)) << output.toStdString();
        EXPECT_TRUE(lines[2].startsWith(c.machineKey)) << output.toStdString();
    }

    // Each value as the run takes it: the user's, else the machine's, else
    // the default; a kind the updater does not read is pointed out.
    const QString machineKey = QStringLiteral("HKLM\\Software\\Pelmar\\ClientUpdater\\Updater");
    // This is the key of version 2.49, while the folder's program is 2.50. The report must
    // therefore announce that the next run copies the older key, and already show its values as
    // the user's.
    const QString userKey = QStringLiteral("HKCU\\Software\\Pelmar\\ClientUpdater\\2.49\\Updater");
    // Each value takes a different way: UpdateKind is set for the machine only, Path for both so
    // that the user's wins, and ServerUpdateKind for neither so that the default shows.
    ASSERT_EQ(Run({"add", machineKey, "/v", "UpdateKind", "/d", "1", "/f"}), 0) << errors.toStdString();
    ASSERT_EQ(Run({"add", machineKey, "/v", "Path", "/d", "/mnt/machine", "/f"}), 0);
    ASSERT_EQ(Run({"add", userKey, "/v", "Path", "/d", "/mnt/user", "/f"}), 0);
    ASSERT_EQ(Run({"add", userKey, "/v", "ExPathes", "/t", "REG_DWORD", "/d", "1", "/f"}), 1) << "the tool refuses it";
    {
        // The tool has just refused this kind, so the value is written past it, directly through
        // the registry class. The key is there already because Path was added to it.
        platform::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Pelmar\\ClientUpdater\\2.49\\Updater"), false));
        reg.WriteInteger(QStringLiteral("ExPathes"), 1); // as an older tool let it be written
    }
    // A value of the wrong kind is reported in the output and does not make the command fail, so
    // the code is still 0.
    ASSERT_EQ(Run({"where", versioned}), 0) << errors.toStdString();
    for (const char *line : {"User key: HKEY_CURRENT_USER\\Software\\Pelmar\\ClientUpdater\\2.50\\Updater (not there yet: the "
                             "next run copies the key of version 2.49 to it first), in ",
                             "    UpdateKind    REG_DWORD    1    (machine)\n", "    ServerUpdateKind    REG_DWORD    1    (default)\n",
                             "    Path    REG_SZ    /mnt/user    (user)\n",
                             "    ExPathes    REG_DWORD    1    (user): the updater ends with an error, REG_SZ expected\n"})
        EXPECT_TRUE(output.contains(QString::fromUtf8(line))) << line << "\n" << output.toStdString();
    // SetUp clears only the test's own branch, so both of the updater's keys have to go here.
    Run({"delete", "HKCU\\Software\\Pelmar", "/f"});
    Run({"delete", "HKLM\\Software\\Pelmar", "/f"});
}
