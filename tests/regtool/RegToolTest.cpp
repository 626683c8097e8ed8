// The settings tool: a round trip through export and import, a value written
// by the program read by the updater's parameters, and bad input that gets a
// clear error and changes nothing.
#include "common/VarsInit.h"
#include "params/UpdaterParams.h"
#include "support/TestPrint.h"
#include "tools/regtool/RegTool.h"
#include "tools/regtool/RegValue.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

const QString Key = QStringLiteral("HKCU\\Software\\RegToolTest\\Updater");

class RegToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = qEnvironmentVariable("UPDATER_TEST_HOME") + QStringLiteral("/regtool");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        Run({"delete", "HKCU\\Software\\RegToolTest", "/f"});
    }

    // Runs the tool in-process; answer is what the input holds for a question.
    int Run(const QStringList &args, const QString &answer = QString())
    {
        output.clear();
        errors.clear();
        QString input = answer + QLatin1Char('\n');
        QTextStream out(&output), err(&errors), in(&input);
        return RunRegTool(args, out, err, in);
    }

    // Everything below the test's key, as export writes it ("" when there is none).
    QString Snapshot()
    {
        const QString file = folder + QStringLiteral("/snapshot.reg");
        QFile::remove(file);
        Run({"export", "HKCU\\Software\\RegToolTest", file});
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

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
    EXPECT_TRUE(exported.startsWith("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\RegToolTest]\n"))
        << exported.toStdString();
    for (const char *line : {"\"UpdateKind\"=dword:00000004\n", "\"Max\"=dword:ffffffff\n",
                             "\"Path\"=\"\\\\\\\\srv\\\\share \\\"новая\\\"\"\n", "\"Blob\"=hex:00,ff,10,ab\n",
                             "\"Lines\"=hex(1):3f,04,35,04,40,04,32,04,30,04,4f,04,0a,00,32,04,42,04,3e,04,40,04,30,04,4f,04,0d,00,0a,00,42,04,40,04,35,04,42,04,4c,04,4f,04,00,00\n",
                             "[HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater\\Sub]\n\"Inner\"=\"x\"\n"})
        EXPECT_TRUE(exported.contains(QString::fromUtf8(line))) << line << "\n" << exported.toStdString();

    ASSERT_TRUE(QFile::copy(folder + "/snapshot.reg", folder + "/rollout.reg"));
    ASSERT_EQ(Run({"delete", "HKCU\\Software\\RegToolTest", "/f"}), 0);
    EXPECT_EQ(Snapshot(), QString());
    ASSERT_EQ(Run({"import", folder + "/rollout.reg"}), 0) << errors.toStdString();
    EXPECT_EQ(Snapshot(), exported);
    EXPECT_EQ(Read("Home").Type, platform::RegDataType::ExpandString);
    EXPECT_EQ(Read("Home").Text, QStringLiteral("%HOME%\\клиент"));
    EXPECT_EQ(Read("Max").DWord, 0xFFFFFFFFu);
    EXPECT_EQ(Read("Lines").Type, platform::RegDataType::String);
    EXPECT_EQ(Read("Lines").Text, QStringLiteral("первая\nвторая\r\nтретья"));

    ASSERT_EQ(Run({"export", "HKCU\\Software\\RegToolTest", "-"}), 0);
    EXPECT_EQ(output, exported);
    ASSERT_EQ(Run({"query", Key, "/v", "UpdateKind"}), 0);
    EXPECT_TRUE(output.contains("    UpdateKind    REG_DWORD    0x4\n")) << output.toStdString();
}

TEST_F(RegToolTest, ImportTakesDeletionsContinuedHexAndUtf16Files)
{
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n; rollout\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater]\r\n"
                                        "\"Blob\"=hex:01,02,\\\r\n  03\r\n\"Gone\"=\"x\"\r\n\"Gone\"=-\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\RegToolTest\\Old]\r\n"
                                        "[-HKEY_CURRENT_USER\\Software\\RegToolTest\\Old]\r\n");
    QFile file(folder + "/utf16.reg");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xFF\xFE");
    file.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    file.close();
    ASSERT_EQ(Run({"import", file.fileName()}), 0) << errors.toStdString();
    EXPECT_EQ(Read("Blob").Bytes, QByteArray("\x01\x02\x03"));
    EXPECT_EQ(Run({"query", Key, "/v", "Gone"}), 1);
    EXPECT_EQ(Run({"query", "HKCU\\Software\\RegToolTest\\Old"}), 1);
}

TEST_F(RegToolTest, ValueWrittenByTheProgramIsReadByTheUpdatersParameters)
{
    for (const QStringList &args : {QStringList{"add", Key, "/v", "UpdateKind", "/t", "REG_DWORD", "/d", "4", "/f"},
                                    QStringList{"add", Key, "/v", "ExPathes", "/t", "REG_SZ", "/d", "\\\\a\\b;\\\\c\\d", "/f"},
                                    QStringList{"add", Key, "/v", "Path", "/t", "REG_SZ", "/d", "\\\\srv\\share", "/f"}}) {
        QProcess tool;
        tool.start(QStringLiteral(UPDATER_REG), args);
        ASSERT_TRUE(tool.waitForFinished(30000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    ResetVars();
    Vars().RegistryRoot = QStringLiteral("\\Software\\RegToolTest\\");
    TUpdaterParams params;
    params.Load();
    EXPECT_EQ(params.Get_UpdateKind(), 4);
    EXPECT_EQ(params.ExPathes(), QStringLiteral("\\\\a\\b;\\\\c\\d"));
    EXPECT_EQ(params.Path(), QStringLiteral("\\\\srv\\share"));
    ResetVars();
}

TEST_F(RegToolTest, BadInputGetsAClearErrorAndChangesNothing)
{
    ASSERT_EQ(Run({"add", Key, "/v", "UpdateKind", "/t", "REG_DWORD", "/d", "1"}), 0);
    const QString before = Snapshot();
    QFile bad(folder + "/bad.reg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater]\n"
              "\"UpdateKind\"=dword:00000002\n\"Path\"=dword:xyz\n");
    bad.close();
    QFile noHeader(folder + "/noheader.reg");
    ASSERT_TRUE(noHeader.open(QIODevice::WriteOnly));
    noHeader.write("[HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater]\n\"UpdateKind\"=dword:00000002\n");
    noHeader.close();
    QFile machine(folder + "/machine.reg");
    ASSERT_TRUE(machine.open(QIODevice::WriteOnly));
    machine.write("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater]\n"
                  "\"UpdateKind\"=dword:00000002\n[HKLM\\Software\\X]\n");
    machine.close();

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
        {{"add", "HKLM\\Software\\Pelmar", "/v", "A", "/d", "x", "/f"}, "HKEY_LOCAL_MACHINE\\Software\\Pelmar is read-only"},
        {{"query", "HKCU\\Software\\RegToolTest\\Missing"}, "The key HKEY_CURRENT_USER\\Software\\RegToolTest\\Missing does not exist"},
        {{"query", Key, "/v", "Missing"}, "No value \"Missing\" in HKEY_CURRENT_USER\\Software\\RegToolTest\\Updater"},
        {{"delete", "HKCU\\Software\\RegToolTest\\Missing", "/f"}, "does not exist"},
        {{"delete", Key, "/v", "Missing", "/f"}, "No value \"Missing\""},
        {{"import", folder + "/bad.reg"}, "bad.reg, line 5: \"xyz\" is not a DWORD"},
        {{"import", folder + "/noheader.reg"}, "line 1: the file does not begin with \"Windows Registry Editor Version 5.00\""},
        {{"import", folder + "/machine.reg"}, "machine.reg, line 4: HKEY_LOCAL_MACHINE\\Software\\X is read-only"},
        {{"import", folder + "/none.reg"}, "Cannot read"},
        {{"move", Key}, "Unknown command \"move\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(Run(c.args), 1);
        EXPECT_TRUE(errors.startsWith("ERROR: ")) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.error))) << errors.toStdString();
        if (c.args[0] == QLatin1String("query")) {
            EXPECT_EQ(output, QString()) << "an answer half given";
        }
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(RegToolTest, ADamagedDatabaseIsNamedNotTakenForAMissingKey)
{
    const QString broken = folder + QStringLiteral("/broken");
    QDir().mkpath(broken);
    QFile damaged(broken + QStringLiteral("/registry.db"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    const QByteArray previous = qgetenv("PELMAR_REGISTRY_DIR");
    qputenv("PELMAR_REGISTRY_DIR", broken.toLocal8Bit());
    const QString expected =
        QStringLiteral("ERROR: The registry database cannot be used: ") + broken + QStringLiteral("/registry.db: file is not a database");
    for (const QStringList &args : {QStringList{"query", Key}, QStringList{"add", Key, "/v", "A", "/d", "x", "/f"},
                                    QStringList{"delete", Key, "/f"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(Run(args), 1);
        EXPECT_TRUE(errors.startsWith(expected)) << errors.toStdString();
    }
    qputenv("PELMAR_REGISTRY_DIR", previous);
}

TEST_F(RegToolTest, WithoutForceReplacingAndDeletingAsk)
{
    ASSERT_EQ(Run({"add", Key, "/v", "Path", "/d", "old"}), 0);
    EXPECT_EQ(Run({"add", Key, "/v", "Path", "/d", "new"}, "n"), 1);
    EXPECT_EQ(Read("Path").Text, QStringLiteral("old"));
    EXPECT_EQ(Run({"add", Key, "/v", "Path", "/d", "new"}, "yes"), 0);
    EXPECT_EQ(Read("Path").Text, QStringLiteral("new"));
    EXPECT_EQ(Run({"delete", Key, "/v", "Path"}, ""), 1);
    EXPECT_EQ(Run({"delete", Key}, "y"), 0);
    EXPECT_EQ(Run({"query", Key}), 1);
}

TEST_F(RegToolTest, AQuestionNotAnsweredYesEndsWithOneErrorLine)
{
    // Without /f from cron the input is empty: the run must say why it changed nothing.
    ASSERT_EQ(Run({"add", Key, "/v", "Path", "/d", "old"}), 0);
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
        output.clear();
        errors.clear();
        QTextStream out(&output), err(&errors), in(&c.input);
        EXPECT_EQ(RunRegTool(c.args, out, err, in), 1);
        if (c.input.isEmpty()) { // nobody typed the line end
            EXPECT_TRUE(output.endsWith(QLatin1Char('\n'))) << "the question's line is left open: " << output.toStdString();
        }
        EXPECT_EQ(errors.count(QLatin1Char('\n')), 1) << errors.toStdString();
        EXPECT_TRUE(errors.startsWith(QStringLiteral("ERROR: "))) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.named)) && errors.contains(QStringLiteral("/f")))
            << errors.toStdString();
        EXPECT_EQ(Read("Path").Text, QStringLiteral("old"));
    }
}
