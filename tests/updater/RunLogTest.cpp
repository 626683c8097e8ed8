// The program binary's log: kept below its size with the older part once as
// ".1", a log that cannot be written (a full disk, a folder at its name)
// said once on standard error, and lines
// for the system journal when standard error is the journal's stream.
#include "support/TestPrint.h"
#include "ProgramFixture.h"

#include "common/Log.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class RunLogTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        writeClient(reference, QStringLiteral("2"));
        startServer();
    }
    const QStringList automatic{QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")};
};

} // namespace

TEST_F(RunLogTest, LogIsKeptBelowItsSizeWithTheOlderPartOnce)
{
    // A log just below the limit, as after months of runs.
    const QByteArray old = QByteArray(LogSizeLimit - 10, 'x') + '\n';
    // The old log is LogSizeLimit - 10 + 1 bytes, nine short of the limit, so the lines of one run
    // cannot fit and the log has to be moved aside.
    write(logPath, old);
    // This earlier ".1" must be replaced by the move, as only one older part is kept.
    write(logPath + QStringLiteral(".1"), "older still\n");

    EXPECT_EQ(run(automatic), 0) << stdErr.toStdString();

    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two whole
    // logs.
    EXPECT_TRUE(read(logPath + QStringLiteral(".1")) == old) << "the older part is kept as it was";
    EXPECT_LT(QFileInfo(logPath).size(), LogSizeLimit);
    EXPECT_TRUE(logMessages().last().startsWith(QStringLiteral("Result: 0 ok:"))) << logMessages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(RunLogTest, LogThatCannotBeWrittenIsSaidOnceOnStandardErrorAndTheRunGoesOn)
{
    // A folder where the file should be: every open fails, for root too.
    ASSERT_TRUE(QDir().mkpath(logPath));

    EXPECT_EQ(run(automatic), 0) << stdErr.toStdString();

    // The new content shows that the update itself was done, not merely that the exit code was 0.
    EXPECT_TRUE(read(client + QStringLiteral("/MainController.exe")).contains("# client 2"));
    const QString notice =
        QStringLiteral("updater: the log %1 cannot be written (Is a directory); its lines are lost.\n").arg(logPath);
    // Every line of the run fails to reach the log, yet the notice may appear only once.
    EXPECT_EQ(stdErr.count(notice), 1) << stdErr.toStdString();
    QDir(logPath).removeRecursively();
}

TEST_F(RunLogTest, FullDiskUnderTheLogIsSaidOnceAndTheRunGoesOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system for the log folder needs root";
    // The log folder alone on a file system of its own, filled up.
    const QString folder = QFileInfo(logPath).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString source = QStringLiteral("updater-log-%1").arg(::getpid());
    // A mount program that cannot be started gives a negative result, so that case is skipped as
    // well.
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=16k,mode=0700"), source, folder})
        != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    // Unmounts on every way out from here on, a failed assertion included. It is declared before
    // filler, so filler is destroyed, and its file closed, before the unmount; an open file would
    // keep the file system busy.
    struct TUnmount {
        QString folder;
        ~TUnmount() { QProcess::execute(QStringLiteral("umount"), {folder}); }
    } unmount{folder};
    QFile filler(folder + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    // QFile buffers its writes, so the flush is what meets the full disk. At most four blocks of
    // 4096 bytes fit into the 16k, then the loop ends.
    while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
    }
    // Closing does not free the space: the file stays and keeps the disk full during the run.
    filler.close();

    EXPECT_EQ(run(automatic), 0) << stdErr.toStdString();

    EXPECT_TRUE(read(client + QStringLiteral("/MainController.exe")).contains("# client 2"));
    const QString notice =
        QStringLiteral("updater: the log %1 cannot be written (No space left on device); its lines are lost.\n").arg(logPath);
    EXPECT_EQ(stdErr.count(notice), 1) << stdErr.toStdString();
}

TEST_F(RunLogTest, StandardErrorThatIsTheJournalGetsPrioritiesAndNoStamps)
{
    QTemporaryFile journal;
    ASSERT_TRUE(journal.open());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(journal.fileName()).constData(), &st), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("UPDATER_UNATTENDED"));
    // JOURNAL_STREAM carries the device and inode of the journal's stream as "device:inode". With
    // the numbers of the temporary file, which is also the program's standard error, the program
    // takes that file for the journal.
    env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino)));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(journal.fileName());
    p.start(client + QStringLiteral("/updater"), automatic);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);

    // The empty part after the last newline is dropped, as it would fail the priority check below.
    const QStringList lines = QString::fromUtf8(read(journal.fileName())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // Anchored at the line's start, so a time stamp in front of the priority fails the match.
    static const QRegularExpression priority(QStringLiteral("^<[3-7]>"));
    for (const QString &line : lines)
        EXPECT_TRUE(priority.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("<6>Updater is starting..")));
    EXPECT_EQ(lines.last(), QStringLiteral("<6>Result: 0 ok: copied 1, deleted 0, left 0"));
    // The log file gets the same message too, without the journal's priority.
    EXPECT_EQ(logMessages().last(), QStringLiteral("Result: 0 ok: copied 1, deleted 0, left 0"));
}
