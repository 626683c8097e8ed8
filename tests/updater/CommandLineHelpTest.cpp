// --help and --version of the program binary: answered at once with no
// display and an empty home, leaving no file anywhere behind.
#include "support/ProgramRun.h"
#include "support/TestPrint.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <zlib.h>

namespace {

// Every file and folder below root, as relative paths.
QStringList entriesBelow(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

class CommandLineHelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        program = FRoot.filePath(QStringLiteral("client"));
        home = FRoot.filePath(QStringLiteral("home"));
        temp = FRoot.filePath(QStringLiteral("tmp"));
        work = FRoot.filePath(QStringLiteral("work"));
        for (const QString &dir : {home, temp, work})
            QDir().mkpath(dir);
        programrun::InstallProgram(program, QStringLiteral(UPDATER_BUILD_DIR "/updater/updater"));
        FProgramBefore = entriesBelow(program);
    }

    // Runs the binary as from a bare terminal: no display, a fresh home, no
    // XDG folders of the test run.
    int run(const QStringList &args)
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("TMPDIR"), temp);
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        const programrun::TProgramResult result = programrun::RunProgram(program, args, {env, work});
        out = result.StdOut;
        err = result.StdErr;
        return result.ExitCode;
    }

    void expectNothingLeftBehind()
    {
        EXPECT_EQ(entriesBelow(home), QStringList());
        EXPECT_EQ(entriesBelow(temp), QStringList());
        EXPECT_EQ(entriesBelow(work), QStringList());
        EXPECT_EQ(entriesBelow(program), FProgramBefore);
        EXPECT_EQ(err, QString());
    }

    QString program, home, temp, work, out, err;

private:
    QTemporaryDir FRoot{QDir::tempPath() + QStringLiteral("/updater-help-XXXXXX")};
    QStringList FProgramBefore;
};

TEST_F(CommandLineHelpTest, HelpNamesEverySwitchVariableFileAndExitCode)
{
    for (const QString &arg : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        SCOPED_TRACE(arg.toStdString());
        EXPECT_EQ(run({arg}), 0);
        EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: updater [SWITCH]...\n"))) << out.toStdString();
        for (const char *item :
             {"/UPDATEMODE", "/ROOTPROCESS:PID", "/UPDATESHAREPATH:FOLDER", "/INI:FILE", "/PREFIX:TEXT",
              "/REGNAME:TEXT", "/CACHE:TEXT", "/INSTANCE", "--version", "--check", "--status", "Result: CODE WORD",
              "JOURNAL_STREAM", "UPDATER_UNATTENDED=1", "WAYLAND_DISPLAY",
              "QT_QPA_PLATFORM", "developer=1", "UPDATER_FAULTS", "TarvoBoot.log", "registry.db",
              "Tarvo2Clnt.ini", ".journal", "XDG_CACHE_HOME", "Exit status:\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ",
              "\n  4 ", "\n  5 ", "\n  128+N "})
            EXPECT_TRUE(out.contains(QLatin1String(item))) << item;
        expectNothingLeftBehind();
    }
}

TEST_F(CommandLineHelpTest, ExitStatusSaysWhenTheClientIsStartedAgain)
{
    ASSERT_EQ(run({QStringLiteral("--help")}), 0);
    // Each entry of the exit status list as one line of words.
    const QString section = out.section(QStringLiteral("Exit status:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    QMap<QString, QString> entries;
    QString code;
    for (const QString &line : section.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("   ")))
            code = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        entries[code] += QLatin1Char(' ') + line.simplified();
    }
    ASSERT_EQ(entries.keys(), QStringList({"0", "1", "100", "128+N", "2", "3", "4", "5", "64", "75"})) << section.toStdString();

    const struct {
        const char *code;
        QStringList says;
        QStringList doesNotSay;
    } cases[] = {
        {"0", {"a failed automatic update", "started again"}, {}},
        {"1", {"registry value of the wrong type", "standard error"}, {}},
        {"2", {"with /UPDATEMODE the client has been started again", "without it no client is started"},
         {"not restarted"}},
        {"3", {"with /UPDATEMODE", "rolled back", "client has been started again"}, {}},
        {"4", {"unattended", "updated", "could not be started again"}, {}},
        {"5", {"may not write the program folder", "with /UPDATEMODE the client has been started again"}, {}},
        {"128+N", {"143 SIGTERM", "130 SIGINT", "129 SIGHUP", "client is not started"}, {}},
        {"64", {"refused", "nothing was done"}, {}},
        {"75", {"another updater", "names its process"}, {}},
        {"100", {"--check", "pending"}, {}},
    };
    for (const auto &c : cases) {
        const QString entry = entries.value(QLatin1String(c.code));
        for (const QString &phrase : c.says)
            EXPECT_TRUE(entry.contains(phrase)) << c.code << ": " << entry.toStdString();
        for (const QString &phrase : c.doesNotSay)
            EXPECT_FALSE(entry.contains(phrase)) << c.code << ": " << entry.toStdString();
    }
}

TEST_F(CommandLineHelpTest, VersionNamesTheBuildAndTheLibrariesInUse)
{
    for (const QStringList &args : {QStringList{QStringLiteral("--version")}, QStringList{QStringLiteral("-V")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(run(args), 0);
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << out.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^updater \\d+(\\.\\d+)+$")).match(lines.at(0)).hasMatch())
            << lines.at(0).toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Qt %1, libcurl \\d+\\.\\d+\\.\\d+, zlib %2$")
                                           .arg(QRegularExpression::escape(QString::fromLatin1(qVersion())),
                                                QRegularExpression::escape(QString::fromLatin1(zlibVersion()))))
                        .match(lines.at(1))
                        .hasMatch())
            << lines.at(1).toStdString();
        expectNothingLeftBehind();
    }
}

TEST_F(CommandLineHelpTest, UnwritableOutputEndsWithCodeOne)
{
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(program + QStringLiteral("/updater"), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("standard output cannot be written"));
}

TEST_F(CommandLineHelpTest, UnknownOptionsAreRefusedWithNothingDone)
{
    // --dry-run once made a real update and went on to the client.
    for (const QStringList &args : {QStringList{QStringLiteral("/UPDATEMODE"), QStringLiteral("--dry-run")},
                                    QStringList{QStringLiteral("--helpme")}, QStringList{QStringLiteral("--")},
                                    QStringList{QStringLiteral("--status"), QStringLiteral("/PREFIX:T")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(run(args), 64);
        EXPECT_EQ(out, QString());
        EXPECT_TRUE(err.startsWith(QStringLiteral("updater: "))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("\nUsage: updater [SWITCH]...\n"))) << err.toStdString();
        err.clear();
        expectNothingLeftBehind();
    }
}

TEST_F(CommandLineHelpTest, QuestionsAmongOtherArgumentsAreNotQuestions)
{
    // They go to the program body like any other argument of the client's:
    // with no settings file that is the fatal start-up error, not an answer.
    for (const QStringList &args : {QStringList{QStringLiteral("-v")},
                                    QStringList{QStringLiteral("/UPDATEMODE"), QStringLiteral("-V")},
                                    QStringList{QStringLiteral("-h"), QStringLiteral("/UPDATEMODE")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(run(args), 1);
        EXPECT_FALSE(out.startsWith(QStringLiteral("Usage:")));
        // Named in the native form, on standard error as in the log.
        EXPECT_TRUE(err.contains(QStringLiteral("Не найден файл параметров \"") + program + QStringLiteral("/Tarvo2Clnt.ini\"")))
            << err.toStdString();
    }
}

} // namespace
