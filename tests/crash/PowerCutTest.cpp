// Power cuts: the updater binary updates a client whose program folder and
// data folders (journal, log, cache, state) lie on loop-mounted ext4 or XFS
// file systems, and the file systems are shut down without flushing their
// logs at a random moment (LoopFileSystem.h): during the run, in its commit,
// in its deletion phase, or just after it ended, when the kernel may still
// hold what the run did; also just after a run whose commit failed and was
// rolled back. Half of the trials keep the data folders on a file system of
// their own, and a cut hits both at once, as a power cut hits every disk.
// Mounted again (the logs replayed) and started again, the updater must
// leave exactly the old tree or exactly the new one; in some trials that
// start is cut again, at a random moment or the moment it ends. Then a
// normal run is cut the moment it ends too, and after one more the tree is
// exactly the new one with no companion (".~new", ".~del") left.
//
// UPDATER_POWERCUT_TRIALS (default 24) cuts per engine and file system,
// moments drawn from UPDATER_CRASH_SEED; tools/crash.sh --power runs the
// long version. Skipped without root, loop devices or the mkfs tools.
#include "ClientRun.h"
#include "LoopFileSystem.h"
#include "support/TestPrint.h"

#include "platform/FileSystem.h"

#include <QRandomGenerator>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace clientrun;

namespace {

// Wide masks, a folder of the new client only (two levels deep) and one
// whose files all go.
const QString Description = QStringLiteral(
    "<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='MAINCONTROLLER.EXE'/>"
    "<ITEM PATH='*.OCX'/><ITEM PATH='*.BPL'/><ITEM PATH='data\\*.*'/><ITEM PATH='Справка\\*.*'/>"
    "<ITEM PATH='Plugins\\*.*'/><ITEM PATH='Plugins\\deep\\*.*'/><ITEM PATH='Retired\\*.*'/></ITEM></RESOURCE>"
    "</RESOURCE></RESOURCELIST>");

int EnvInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

void SetTime(const QString &path, const QDateTime &time)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(time, QFileDevice::FileModificationTime);
}

TTree WithoutCompanions(TTree tree)
{
    tree.removeIf([](auto it) { return platform::FileSystem::IsCompanionSpelling(it.key()); });
    return tree;
}

// What differs between two trees, for the failure message.
std::string Difference(const TTree &found, const TTree &wanted)
{
    QStringList lines;
    for (auto it = found.begin(); it != found.end(); ++it)
        if (!wanted.contains(it.key()))
            lines << QStringLiteral("  extra ") + it.key();
        else if (wanted.value(it.key()) != it.value())
            lines << QStringLiteral("  other content ") + it.key();
    for (auto it = wanted.begin(); it != wanted.end(); ++it)
        if (!found.contains(it.key()))
            lines << QStringLiteral("  missing ") + it.key();
    return lines.join(QLatin1Char('\n')).toStdString();
}

struct TCase {
    const char *Engine; // "server" or "share"
    const char *Type;   // the file system
};

void PrintTo(const TCase &c, std::ostream *os)
{
    *os << c.Engine << " engine on " << c.Type;
}

class PowerCutTest : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override
    {
        program = std::make_unique<TLoopFileSystem>(QString::fromLatin1(GetParam().Type), QStringLiteral("program"));
        if (!program->Unavailable().isEmpty())
            GTEST_SKIP() << program->Unavailable().toStdString();
        data = std::make_unique<TLoopFileSystem>(QString::fromLatin1(GetParam().Type), QStringLiteral("data"));
        if (!data->Unavailable().isEmpty())
            GTEST_SKIP() << data->Unavailable().toStdString();
        fromShare = std::strcmp(GetParam().Engine, "share") == 0;
        folder.Client = program->MountPoint() + QStringLiteral("/client");
        ASSERT_TRUE(QDir().mkpath(folder.Client));
        folder.InstallUpdater();
        server = std::make_unique<TReferenceServer>(folder.Reference);
        server->service->SetDescriptionAttribute(QStringLiteral("client_resource_description"), Description);
        if (fromShare) {
            server->service->SetDescriptionAttribute(QStringLiteral("client_update_type_default"), QStringLiteral("1"));
            server->service->SetDescriptionAttribute(QStringLiteral("client_share_folder"), folder.Share);
        }
        MakeTrees();
    }

    // Some thirty files: changed (one read-only, some of several chunks),
    // new (two of them in new folders), gone (a whole folder's), the same;
    // and companions that earlier runs left.
    void MakeTrees()
    {
        const QString newRoot = fromShare ? folder.Share : folder.Reference;
        FOld = QDir::cleanPath(folder.Reference + QStringLiteral("/../old"));
        QRandomGenerator rng(20250103);
        const QDateTime base(QDate(2024, 5, 20), QTime(9, 30, 0));
        auto put = [&rng](const QString &path, int size, const QDateTime &time, const QByteArray &data = {}) {
            QByteArray bytes = data;
            if (bytes.isNull()) {
                bytes.resize(size);
                for (auto &b : bytes)
                    b = char(rng.bounded(256));
            }
            ASSERT_TRUE(WriteFile(path, bytes));
            SetTime(path, time);
        };
        put(FOld + QStringLiteral("/MainController.exe"), 0, base, ClientScript(QStringLiteral("1")));
        put(newRoot + QStringLiteral("/MainController.exe"), 0, base.addSecs(60), ClientScript(QStringLiteral("2")));
        const QString folders[] = {QString(), QStringLiteral("data/"), QStringLiteral("Справка/")};
        for (int i = 0; i < 24; ++i) {
            const QString dir = folders[i % 3];
            const QString name = dir + QStringLiteral("part%1").arg(i, 2, 10, QLatin1Char('0'))
                               + (dir.isEmpty() ? (i % 2 ? QStringLiteral(".ocx") : QStringLiteral(".bpl")) : QStringLiteral(".dat"));
            const int size = i % 7 == 0 ? 0 : int(rng.bounded(i % 4 == 0 ? 250000 : 30000));
            switch (i % 6) {
            case 0: case 1: // changed
                put(FOld + QLatin1Char('/') + name, size, base);
                put(newRoot + QLatin1Char('/') + name, int(rng.bounded(i % 4 == 0 ? 250000 : 30000)), base.addSecs(120));
                break;
            case 2: // new
                put(newRoot + QLatin1Char('/') + name, size, base.addSecs(120));
                break;
            case 3: // gone
                put(FOld + QLatin1Char('/') + name, size, base);
                break;
            default: { // the same
                put(FOld + QLatin1Char('/') + name, size, base);
                QFile::copy(FOld + QLatin1Char('/') + name, newRoot + QLatin1Char('/') + name);
                SetTime(newRoot + QLatin1Char('/') + name, base);
            }
            }
        }
        put(newRoot + QStringLiteral("/Plugins/Chart.bpl"), 20000, base.addSecs(120));
        put(newRoot + QStringLiteral("/Plugins/deep/Map.dat"), 30000, base.addSecs(120));
        for (const char *gone : {"Retired/a.dat", "Retired/b.dat", "Retired/c.dat"})
            put(FOld + QLatin1Char('/') + QLatin1String(gone), 5000, base);
        put(FOld + QStringLiteral("/data/part01.dat.~new"), 0, base, "partial");
        put(FOld + QStringLiteral("/data/part01.dat.~del"), 0, base, "older");
        put(FOld + QStringLiteral("/part03.ocx.~new"), 0, base, "stale");
        ASSERT_TRUE(QFile::setPermissions(FOld + QStringLiteral("/part06.bpl"), QFile::ReadOwner | QFile::ReadUser));
        for (const QString &root : {FOld, newRoot})
            QFile::setPermissions(root + QStringLiteral("/MainController.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (fromShare) {
            ASSERT_TRUE(WriteFile(folder.Share + QStringLiteral("/servintf.dll"), "interface library"));
        }
        newTree = Digests(newRoot);
        if (fromShare)
            newTree.remove(QStringLiteral("servintf.dll"));
        oldTree = Digests(FOld);
        ASSERT_NE(oldTree, newTree);
    }

    // The data folders on the program's file system or on the other one.
    QString DataRoot() const { return (split ? data : program)->MountPoint() + QStringLiteral("/home"); }
    QStringList DataEnv() const
    {
        return {QStringLiteral("XDG_DATA_HOME=") + DataRoot() + QStringLiteral("/data"),
                QStringLiteral("XDG_CACHE_HOME=") + DataRoot() + QStringLiteral("/cache"),
                QStringLiteral("UPDATER_STATE_DIR=") + DataRoot() + QStringLiteral("/state")};
    }
    QString LogText() const
    {
        return QString::fromUtf8(ReadFile(DataRoot() + QStringLiteral("/data/ClientUpdater/ClientLog/TarvoBoot_T.log")));
    }
    // The journals, wherever the updater keeps them.
    QStringList Journals() const
    {
        QStringList found;
        QDirIterator it(DataRoot(), {QStringLiteral("*.journal"), QStringLiteral("journal")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    bool JournalShows(const QByteArray &mark) const
    {
        const QStringList journals = Journals();
        return !journals.isEmpty() && (mark.isEmpty() || ReadFile(journals.first()).contains(mark));
    }

    // The old client, the data folders empty, all of it on the disk.
    void Reset()
    {
        QDir client(folder.Client);
        for (const QFileInfo &entry : client.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.fileName() == QLatin1String("updater"))
                continue;
            if (entry.isDir())
                QDir(entry.filePath()).removeRecursively();
            else {
                QFile::setPermissions(entry.filePath(), QFile::ReadOwner | QFile::WriteOwner);
                QFile::remove(entry.filePath());
            }
        }
        QDirIterator it(FOld, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString target = folder.Client + QLatin1Char('/') + QDir(FOld).relativeFilePath(path);
            QDir().mkpath(QFileInfo(target).absolutePath());
            ASSERT_TRUE(platform::FileSystem::CopyFile(path, target, false)) << target.toStdString();
        }
        for (const TLoopFileSystem *fs : {program.get(), data.get()})
            QDir(fs->MountPoint() + QStringLiteral("/home")).removeRecursively();
        for (const char *sub : {"/data", "/cache", "/state"})
            QDir().mkpath(DataRoot() + QLatin1String(sub));
        ASSERT_EQ(Digests(folder.Client), oldTree);
        ASSERT_TRUE(program->Sync() && data->Sync());
    }

    void Reachable(bool reachable)
    {
        folder.WriteSettings(reachable ? server->http.Url() : QStringLiteral("http://127.0.0.1:%1/").arg(RefusedLoopbackPort()));
        // The settings are no part of the trial: a cut must not take them back.
        ASSERT_TRUE(program->Sync());
    }

    int RunUpdate() { return folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, DataEnv()); }

    // Empty while both file systems are mounted and working; else why not.
    std::string Unmounted() const { return (program->Unavailable() + data->Unavailable()).toStdString(); }

    // Both file systems cut at once, then mounted again.
    void CutAndRemount()
    {
        ASSERT_TRUE(TLoopFileSystem::Cut({program.get(), data.get()}));
        ASSERT_TRUE(program->Remount()) << program->Unavailable().toStdString();
        ASSERT_TRUE(data->Remount()) << data->Unavailable().toStdString();
    }

    // Starts an update and cuts the power delayMs after the journal shows
    // the mark (null: after the start; "after end": once the process has
    // ended). A running updater is stopped first, so that it takes no step
    // between the two cuts, and killed after them. True when it was still
    // running at the cut.
    bool RunCutAfter(const char *mark, double delayMs, const QStringList &extraEnv = {})
    {
        QProcess p;
        folder.Start(p, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, DataEnv() + extraEnv);
        bool ended = false;
        if (mark && std::strcmp(mark, "after end") == 0)
            ended = p.waitForFinished(60000);
        else if (mark)
            // A process that ended before the first wait is not running
            // any more, and no wait tells that it finished.
            while (!(ended = p.waitForFinished(0) || p.state() == QProcess::NotRunning) && !JournalShows(mark))
                QThread::usleep(100);
        QThread::usleep(quint64(delayMs * 1000));
        const bool running = !ended && !p.waitForFinished(0) && p.state() != QProcess::NotRunning;
        const pid_t pid = pid_t(p.processId());
        if (running && ::kill(pid, SIGSTOP) == 0)
            WaitStopped(pid);
        EXPECT_TRUE(TLoopFileSystem::Cut({program.get(), data.get()}));
        if (running) {
            ::kill(pid, SIGKILL);
            // The killed updater never logged out: the server drops its
            // session, as it does with a client that is gone.
            server->protocol.CloseSession(server->protocol.OpenSession(QStringLiteral("nobody")));
        }
        if (running) {
            EXPECT_TRUE(p.waitForFinished(60000));
        }
        EXPECT_TRUE(program->Remount()) << program->Unavailable().toStdString();
        EXPECT_TRUE(data->Remount()) << data->Unavailable().toStdString();
        return running;
    }

    static void WaitStopped(pid_t pid)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
            const qsizetype close = stat.lastIndexOf(')');
            const char state = close > 0 && close + 2 < stat.size() ? stat.at(close + 2) : '?';
            if (state == 'T' || state == 't' || state == 'Z' || state == 'X')
                return;
            QThread::usleep(100);
        }
        ADD_FAILURE() << "the updater did not stop";
    }

    void RunTrials()
    {
        const char *engine = GetParam().Engine;
        const char *type = GetParam().Type;
        // Calibration: an uninterrupted run, and when its journal was there.
        Reset();
        Reachable(true);
        QElapsedTimer clock;
        double journalFrom = -1, journalTo = -1, commitFrom = -1, deletionFrom = -1;
        {
            QProcess p;
            clock.start();
            folder.Start(p, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, DataEnv());
            while (!p.waitForFinished(0)) {
                const QStringList journals = Journals();
                const double now = clock.nsecsElapsed() / 1e6;
                if (!journals.isEmpty()) {
                    if (journalFrom < 0)
                        journalFrom = now;
                    journalTo = now;
                    const QByteArray text = ReadFile(journals.first());
                    if (commitFrom < 0 && text.contains("\nCOMMIT\n"))
                        commitFrom = now;
                    if (deletionFrom < 0 && text.contains("\nDELETE\n"))
                        deletionFrom = now;
                }
                QThread::usleep(200);
            }
            ASSERT_EQ(p.exitCode(), 0) << LogText().toStdString();
        }
        const double runMs = clock.nsecsElapsed() / 1e6;
        ASSERT_EQ(Digests(folder.Client), newTree) << Difference(Digests(folder.Client), newTree);
        ASSERT_GE(journalFrom, 0) << "the run never journalled";
        if (commitFrom < 0)
            commitFrom = journalTo;
        if (deletionFrom < 0)
            deletionFrom = journalTo;
        std::printf("[   INFO   ] %s engine on %s: a whole run takes %.0f ms; its journal lives from %.0f to %.0f ms, "
                    "the commit from %.0f ms, the deletion from %.0f ms\n",
                    engine, type, runMs, journalFrom, journalTo, commitFrom, deletionFrom);

        const int trials = EnvInt("UPDATER_POWERCUT_TRIALS", 24);
        const quint32 seed = quint32(EnvInt("UPDATER_CRASH_SEED", 1723));
        QRandomGenerator rng(seed);
        struct TAim {
            const char *Mark;
            double Span;
            const char *Name;
            QStringList Faults;
        };
        // The cut comes at any moment of the run, while the journal lives,
        // in the commit, in its deletion phase, or just after the end: each
        // counted from what the journal shows, as start-up times vary. And
        // just after the end of a run whose commit failed half-way (a staged
        // copy that cannot be renamed into place) and rolled back.
        const QStringList failedCommit = {QStringLiteral("UPDATER_FAULTS=rename:part18.bpl.~new")};
        const TAim aims[] = {{nullptr, runMs + 300, "the start", {}},
                             {"", journalTo - journalFrom, "the journal appeared", {}},
                             {"\nCOMMIT\n", journalTo - commitFrom + 1, "the commit began", {}},
                             {"\nDELETE\n", journalTo - deletionFrom + 1, "the deletion began", {}},
                             {"after end", 300, "the run ended", {}},
                             {"after end", 300, "a rolled-back run ended", failedCommit}};
        int running = 0, neither = 0, companions = 0, splitTrials = 0;
        for (int trial = 1; trial <= trials; ++trial) {
            SCOPED_TRACE(trial);
            split = trial % 2 == 0;
            splitTrials += split;
            const TAim &aim = aims[(trial / 2) % 6];
            // The restart is cut in some trials too: at a random moment of it,
            // or the moment it ends.
            enum { NoRestartCut, RestartCutDuring, RestartCutAtEnd };
            const int restartCut = int(rng.bounded(3));
            Reset();
            Reachable(true);
            const double delay = rng.generateDouble() * aim.Span;
            const bool wasRunning = RunCutAfter(aim.Mark, delay, aim.Faults);
            ASSERT_EQ(Unmounted(), "");
            running += wasRunning;
            const QStringList journalsAfterCut = Journals();

            // Started again with the server out of reach: the recovery alone.
            Reachable(false);
            if (restartCut == RestartCutDuring) {
                RunCutAfter(nullptr, rng.generateDouble() * 100);
                ASSERT_EQ(Unmounted(), "");
            } else {
                EXPECT_EQ(RunUpdate(), 2) << LogText().toStdString();
            }
            if (restartCut == RestartCutAtEnd) {
                CutAndRemount();
                ASSERT_EQ(Unmounted(), "");
            }
            if (restartCut != NoRestartCut) {
                EXPECT_EQ(RunUpdate(), 2) << LogText().toStdString();
            }
            const TTree recovered = Digests(folder.Client);
            const bool isNew = recovered == newTree;
            const bool isOld = !isNew && WithoutCompanions(recovered) == WithoutCompanions(oldTree);
            neither += !isOld && !isNew;
            EXPECT_TRUE(isOld || isNew) << "neither the old tree nor the new one after a cut\nagainst the old tree:\n"
                                        << Difference(recovered, oldTree) << "\nagainst the new tree:\n"
                                        << Difference(recovered, newTree) << "\n" << LogText().toStdString();
            EXPECT_TRUE(Journals().isEmpty());

            // A normal run, cut the moment it ends; then one more.
            Reachable(true);
            EXPECT_EQ(RunUpdate(), 0) << LogText().toStdString();
            CutAndRemount();
            ASSERT_EQ(Unmounted(), "");
            const TTree afterCut = Digests(folder.Client);
            const bool leftNew = WithoutCompanions(afterCut) == WithoutCompanions(newTree);
            const bool leftOld = WithoutCompanions(afterCut) == WithoutCompanions(oldTree);
            EXPECT_TRUE(leftNew || leftOld) << "a finished run cut: neither old nor new\n" << Difference(afterCut, newTree);
            neither += !leftNew && !leftOld;
            EXPECT_EQ(RunUpdate(), 0) << LogText().toStdString();
            const TTree last = Digests(folder.Client);
            const bool companionLeft = last != newTree && WithoutCompanions(last) == newTree;
            companions += companionLeft;
            EXPECT_EQ(last, newTree) << Difference(last, newTree) << "\n" << LogText().toStdString();
            EXPECT_TRUE(Journals().isEmpty());
            std::printf("[   INFO   ] %s engine on %s, trial %d: cut %.1f ms after %s (%s), journal %s, %s%s; "
                        "after the restart: %s; after a finished run and a cut: %s; after one more: %s\n",
                        engine, type, trial, delay, aim.Name, wasRunning ? "running" : "ended", split ? "apart" : "beside",
                        journalsAfterCut.isEmpty() ? "none" : "kept", restartCut == RestartCutDuring ? ", the restart cut"
                        : restartCut == RestartCutAtEnd                           ? ", the restart cut as it ended"
                                                                                  : "",
                        isNew ? "new" : isOld ? "old" : "NEITHER", leftNew ? "new" : leftOld ? "old" : "NEITHER",
                        last == newTree ? "new" : companionLeft ? "COMPANION LEFT" : "NEITHER");
            std::fflush(stdout);
        }
        std::printf("[   INFO   ] %s engine on %s: %d cuts (seed %u), %d while running, %d with the journal apart; "
                    "neither old nor new %d, companion left %d\n",
                    engine, type, trials, seed, running, splitTrials, neither, companions);
        EXPECT_EQ(neither, 0);
        EXPECT_EQ(companions, 0);
    }

    // The loop file systems go after the folder, the server and the
    // processes that used them.
    std::unique_ptr<TLoopFileSystem> program, data;
    TClientFolder folder;
    std::unique_ptr<TReferenceServer> server;
    TTree oldTree, newTree;
    bool fromShare = false;
    bool split = false;

private:
    QString FOld;
};

TEST_P(PowerCutTest, CutAtRandom)
{
    RunTrials();
}

INSTANTIATE_TEST_SUITE_P(PowerCut, PowerCutTest,
                         ::testing::Values(TCase{"server", "ext4"}, TCase{"share", "ext4"}, TCase{"server", "xfs"},
                                           TCase{"share", "xfs"}),
                         [](const ::testing::TestParamInfo<TCase> &info) {
                             return std::string(std::strcmp(info.param.Engine, "share") == 0 ? "Share" : "Server")
                                    + (std::strcmp(info.param.Type, "xfs") == 0 ? "Xfs" : "Ext4");
                         });

} // namespace
