/*
 * Checks the splitting of command lines, waiting for another process and starting programs.
 * Argument lists go through TArgumentList and back through CommandLineToArgs, and raw lines test
 * the splitter alone. The process tests use the helper as a child: it ends when its input closes,
 * or it writes its folder and arguments to a file that the test reads back. ShellExecute is given
 * Windows paths, while the helper reports native ones.
 */
#include "platform/Process.h"
#include "platform/Process_posix.h"

#include "TestEnv.h"
#include "common/VarsInit.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

TEST(CommandLineToArgs, UndoesJoinedArguments)
{
    const QList<QStringList> lists = {
        {},
        {"/ROOTPROCESS:1234", "/PREFIX:X", "/AFTERUPDATE"},
        {"/UPDATESHAREPATH:\\\\host\\my share\\"}, // a closing backslash inside quotes
        {"a\"b", "a\" b", "\"", "\"\"", "say \"hi\" twice"},
        {"tab\there", "/INI:C:\\Program Files\\Tarvo2Clnt.ini", "кириллица с пробелом"},
    };
    for (const QStringList &list : lists) {
        TArgumentList args;
        args.Assign(list);
        const QString joined = args.JoinedArguments();
        EXPECT_EQ(Process::CommandLineToArgs(joined), list) << joined.toStdString();
        // Text appended to a joined line must become one more argument. For the share path this
        // needs its closing backslash doubled before the quote; otherwise the quote would be
        // escaped and the switch swallowed.
        EXPECT_EQ(Process::CommandLineToArgs(joined + QStringLiteral(" /AFTERUPDATE")),
                  list + QStringList{"/AFTERUPDATE"});
    }
}

TEST(CommandLineToArgs, SplitsByTheQuotingRules)
{
    // A doubled quote depends on where it stands: a""b opens and closes an empty stretch and gives
    // ab, while inside quotes it stands for one quote, so "a""b" gives a"b. An empty pair alone is
    // an empty argument, but an empty line has none.
    const struct {
        const char *line;
        QStringList args;
    } cases[] = {
        {"  a \t b  ", {"a", "b"}},
        {"\"a b\"c", {"a bc"}},
        {"x \"\" y", {"x", "", "y"}},
        {"\"\"", {""}},
        {"a\"\"b", {"ab"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"open end", {"open end"}},
        {"C:\\dir\\ next", {"C:\\dir\\", "next"}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Process::CommandLineToArgs(QString::fromUtf8(c.line)), c.args) << c.line;
}

TEST(Process, WaitsForAnotherProcessToEnd)
{
    EXPECT_EQ(Process::CurrentProcessId(), QCoreApplication::applicationPid());
    // To POSIX calls such as kill, zero and negative ids mean process groups, so they must not
    // open as a single process.
    EXPECT_FALSE(Process::OpenProcess(0));
    EXPECT_FALSE(Process::OpenProcess(-5));

    // The pidfd wait and the polling fallback, on the same kind of child.
    for (bool polling : {false, true}) {
        SCOPED_TRACE(polling ? "polling" : "pidfd");
        QProcess child;
        child.start(QStringLiteral(PLATFORM_TEST_HELPER), {QStringLiteral("wait-stdin")});
        ASSERT_TRUE(child.waitForStarted());
        const qint64 pid = child.processId();
        auto handle = Process::OpenProcess(pid);
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->ProcessId(), pid);
        // The child lives as long as its input is open, so both the immediate look and the 50 ms
        // wait must run out.
        EXPECT_FALSE(polling ? posix::WaitByPolling(pid_t(pid), 0) : handle->WaitFor(0));
        EXPECT_FALSE(polling ? posix::WaitByPolling(pid_t(pid), 50) : handle->WaitFor(50));
        child.closeWriteChannel();
        // The child may have ended without being reaped yet, and both ways must count that as
        // ended.
        EXPECT_TRUE(polling ? posix::WaitByPolling(pid_t(pid), 30000) : handle->WaitFor(30000));
        EXPECT_TRUE(polling ? posix::WaitByPolling(pid_t(pid), 0) : handle->WaitFor(0));
        ASSERT_TRUE(child.waitForFinished(30000));
        // Ended and reaped: there is nothing left to open.
        EXPECT_FALSE(Process::OpenProcess(pid));
    }
}

namespace {

// Lines written by the helper's print-args mode, once it has written them.
QStringList awaitOutput(const QString &file)
{
    // At most 3000 rounds of 10 ms, about 30 seconds. The file's appearance is taken to mean that
    // its lines are complete.
    for (int i = 0; i < 3000 && !QFile::exists(file); ++i)
        Process::Sleep(10);
    QFile out(file);
    if (!out.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no output>")};
    QStringList lines = QString::fromUtf8(out.readAll()).split(QLatin1Char('\n'));
    // The closing line break leaves one empty piece after the split. Only that one is dropped, so
    // an empty argument before it would survive.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

TEST(Process, ShellExecutePassesTheArgumentsAndTheFolder)
{
    QTemporaryDir dir;
    // The helper reports its current folder with links resolved, so the expected path must be
    // resolved too.
    const QString work = QDir(dir.path()).canonicalPath();
    QDir().mkpath(work + QStringLiteral("/Work Dir"));
    const QString helper = FileSystem::WindowsPath(QStringLiteral(PLATFORM_TEST_HELPER));

    TArgumentList args;
    const QStringList given = {"/ROOTPROCESS:1234", "/UPDATESHAREPATH:\\\\host\\my share\\", "a\"b"};
    const QString outA = work + QStringLiteral("/a.txt");
    // The helper uses up the mode and the output path; its current folder and the remaining
    // arguments are what it writes.
    args.Assign(QStringList{QStringLiteral("print-args"), outA} + given);
    // The folder is passed as "work dir" but exists as "Work Dir"; the line read back shows that
    // the real spelling was found.
    ASSERT_TRUE(Process::ShellExecute(helper, args.JoinedArguments(), FileSystem::WindowsPath(work + "/work dir")));
    EXPECT_EQ(awaitOutput(outA), QStringList{work + QStringLiteral("/Work Dir")} + given);

    // No folder given: the program starts in this process's current folder.
    const QString outB = work + QStringLiteral("/b.txt");
    args.Assign({QStringLiteral("print-args"), outB, QStringLiteral("/AFTERUPDATE")});
    ASSERT_TRUE(Process::ShellExecute(helper, args.JoinedArguments()));
    EXPECT_EQ(awaitOutput(outB), QStringList({QDir::currentPath(), QStringLiteral("/AFTERUPDATE")}));

    EXPECT_FALSE(Process::ShellExecute(FileSystem::WindowsPath(work + "/MainController.exe"), QString()));
}

TEST(Process, ProgramFileAndFolder)
{
    const QString file = Process::ProgramFilePath();
    EXPECT_TRUE(file.endsWith(QLatin1String("\\test_platform"))) << file.toStdString();
    EXPECT_TRUE(FileSystem::FileExists(file));
    // The name is appended directly, so the folder must end with its separator.
    EXPECT_EQ(Process::ProgramFolder() + QStringLiteral("test_platform"), file);
    EXPECT_EQ(FileSystem::NativePath(file), QCoreApplication::applicationFilePath());
}
