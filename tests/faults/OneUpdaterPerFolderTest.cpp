// Two updaters on one program folder, started from environments that share
// nothing but the user's data folder (another runtime folder, another
// temporary folder, as from a desktop session and from cron): the second
// ends at once like a second instance, and the first one's update, against a
// slow server, is untouched by it.
#include "BehindClient.h"
#include "support/TestPrint.h"

using namespace clientrun;

namespace {

class OneUpdaterPerFolderTest : public behind::BehindClientTest {};

} // namespace

TEST_F(OneUpdaterPerFolderTest, SecondUpdaterFromAnotherEnvironmentEndsAtOnce)
{
    SlowDownloads();
    const QString other = folder.Home + QStringLiteral("/other");
    for (const char *dir : {"/runtime", "/tmp"})
        QDir().mkpath(other + QLatin1String(dir));
    QFile::setPermissions(other + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess first;
    folder.Start(first, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
    const qint64 firstPid = first.processId();
    // The first one is downloading: its journal is there.
    ASSERT_TRUE(behind::WaitFor([&] { return !folder.Journals().isEmpty() && LogShows(QStringLiteral("Копируется файл: ")); }));

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")},
                         {QStringLiteral("XDG_RUNTIME_DIR=") + other + QStringLiteral("/runtime"),
                          QStringLiteral("TMPDIR=") + other + QStringLiteral("/tmp")}),
              75);
    EXPECT_LT(clock.elapsed(), 10000) << "the second one must not wait for the first";
    EXPECT_EQ(first.state(), QProcess::Running) << "the first one must still be working";

    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(Digests(folder.Client), newTree);
    EXPECT_TRUE(folder.Journals().isEmpty());
    const QString log = folder.LogMessages().join(QLatin1Char('\n'));
    for (const char *error : {"Interrupted update found", "Error", "Ошибка", "Не удалось"})
        EXPECT_FALSE(log.contains(QString::fromUtf8(error), Qt::CaseInsensitive)) << error << "\n" << log.toStdString();
    // One run's lines only: the second wrote no more than who holds the folder.
    EXPECT_EQ(folder.LogMessages().filter(QStringLiteral("Updater is starting..")).size(), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" is held by another updater (process %1): the updater ends.").arg(firstPid)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Result: 75 busy: copied 0, deleted 0, left 0"))) << log.toStdString();
    EXPECT_EQ(folder.StartedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
}
