// The updater binary killed with SIGKILL at a random moment of an update,
// from the server and from a share: started again, it must leave exactly the
// old tree or exactly the new one, and one more normal run the new one. And
// the same with SIGTERM, which the updater must answer by itself: ended
// within 2 s with the old tree or the new one and nothing left to recover.
//
// UPDATER_CRASH_TRIALS (default 12) trials per engine, kill moments drawn
// from UPDATER_CRASH_SEED (default fixed); tools/crash.sh runs the long
// version. Each trial prints one line, each engine a summary.
//
// The old client also holds companions that earlier runs left beside changed
// files (".~new", ".~del"): the old tree is the old files with or without
// them, the new tree has none.
#include "ClientRun.h"
#include "support/TestPrint.h"

#include "platform/FileSystem.h"
#include "updater/engine/Journal.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

using namespace clientrun;

namespace {

const QString Description = QStringLiteral(
    "<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='MAINCONTROLLER.EXE'/>"
    "<ITEM PATH='*.OCX'/><ITEM PATH='*.BPL'/><ITEM PATH='data\\*.*'/><ITEM PATH='Справка\\*.*'/></ITEM></RESOURCE>"
    "</RESOURCE></RESOURCELIST>");

int EnvInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

QByteArray RandomBytes(QRandomGenerator &rng, int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(rng.bounded(256));
    return data;
}

void SetTime(const QString &path, const QDateTime &time)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(time, QFileDevice::FileModificationTime);
}

// Copies a tree with its times and modes.
void CopyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        EXPECT_TRUE(platform::FileSystem::CopyFile(path, target, false)) << target.toStdString();
    }
}

TTree WithoutCompanions(TTree tree)
{
    tree.removeIf([](auto it) {
        return it.key().endsWith(QStringLiteral(".~new")) || it.key().endsWith(QStringLiteral(".~del"));
    });
    return tree;
}

const char *PhaseName(const std::optional<TJournalContents> &journal)
{
    if (!journal)
        return "unreadable";
    switch (journal->Phase) {
    case TJournalPhase::Recording: return "recording";
    case TJournalPhase::Commit: return "commit";
    case TJournalPhase::Deletion: return "deletion";
    case TJournalPhase::Rollback: return "rollback";
    case TJournalPhase::Done: return "done";
    }
    return "?";
}

class CrashTrialTest : public ::testing::Test {
protected:
    // A client of some fifty files in three folders (Cyrillic names among
    // them, empty and multi-chunk ones, a read-only one): a third changed,
    // some new, some gone, the rest the same. fromShare: the new tree goes to
    // the share that the server names, otherwise the server holds it.
    void Prepare(bool fromShare)
    {
        server = std::make_unique<TReferenceServer>(folder.Reference);
        server->service->SetDescriptionAttribute(QStringLiteral("client_resource_description"), Description);
        if (fromShare) {
            server->service->SetDescriptionAttribute(QStringLiteral("client_update_type_default"), QStringLiteral("1"));
            server->service->SetDescriptionAttribute(QStringLiteral("client_share_folder"), folder.Share);
        }
        folder.WriteSettings(server->http.Url());

        const QString newRoot = fromShare ? folder.Share : folder.Reference;
        FOld = QDir::cleanPath(folder.Client + QStringLiteral("/../old"));
        QRandomGenerator rng(20240611);
        const QDateTime base(QDate(2024, 5, 20), QTime(9, 30, 0));
        auto put = [](const QString &path, const QByteArray &data, const QDateTime &time) {
            ASSERT_TRUE(WriteFile(path, data));
            SetTime(path, time);
        };
        put(FOld + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("1")), base);
        put(newRoot + QStringLiteral("/MainController.exe"), ClientScript(QStringLiteral("2")), base.addSecs(60));
        const QString folders[] = {QString(), QStringLiteral("data/"), QStringLiteral("Справка/")};
        for (int i = 0; i < 48; ++i) {
            const QString dir = folders[i % 3];
            const QString stem = (i % 5 == 0 ? QStringLiteral("Модуль%1") : QStringLiteral("part%1")).arg(i, 2, 10, QLatin1Char('0'));
            const QString name = dir + stem + (dir.isEmpty() ? (i % 2 ? QStringLiteral(".ocx") : QStringLiteral(".bpl"))
                                                             : QStringLiteral(".dat"));
            const int size = i % 11 == 0 ? 0 : int(rng.bounded(i % 4 == 0 ? 250000 : 40000));
            const QByteArray oldData = RandomBytes(rng, size);
            switch (i % 8) {
            case 0: case 1: case 2: // changed
                put(FOld + QLatin1Char('/') + name, oldData, base);
                put(newRoot + QLatin1Char('/') + name, RandomBytes(rng, int(rng.bounded(i % 4 == 0 ? 250000 : 40000))), base.addSecs(120));
                break;
            case 3: // new
                put(newRoot + QLatin1Char('/') + name, oldData, base.addSecs(120));
                break;
            case 4: // gone from the reference
                put(FOld + QLatin1Char('/') + name, oldData, base);
                break;
            default: // the same
                put(FOld + QLatin1Char('/') + name, oldData, base);
                put(newRoot + QLatin1Char('/') + name, oldData, base);
            }
        }
        // Left by earlier runs, under the wide masks: a half-fetched copy and
        // an old file beside changed files, a stale copy beside a gone one.
        put(FOld + QStringLiteral("/data/part01.dat.~new"), "partial", base);
        put(FOld + QStringLiteral("/data/part01.dat.~del"), "older", base);
        put(FOld + QStringLiteral("/Справка/part02.dat.~del"), "older", base);
        put(FOld + QStringLiteral("/data/part04.dat.~new"), "stale", base);
        // A changed file that is read-only: its old copy is deleted all the same.
        ASSERT_TRUE(QFile::setPermissions(FOld + QStringLiteral("/part09.ocx"), QFile::ReadOwner | QFile::ReadUser));
        QFile::setPermissions(FOld + QStringLiteral("/MainController.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(newRoot + QStringLiteral("/MainController.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        newTree = Digests(newRoot);
        if (fromShare) {
            ASSERT_TRUE(WriteFile(folder.Share + QStringLiteral("/servintf.dll"), "interface library"));
        }
        ResetClient();
        oldTree = Digests(folder.Client);
        ASSERT_NE(oldTree, newTree);
    }

    void ResetClient()
    {
        folder.ClearClient();
        CopyTree(FOld, folder.Client);
        folder.ClearLog();
    }

    int RunUpdate() { return folder.Run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}); }

    // Whether a run since the log was cleared started the client.
    bool ClientStarted() const
    {
        const QStringList log = folder.LogMessages();
        return std::any_of(log.begin(), log.end(),
                           [](const QString &line) { return line.startsWith(QStringLiteral("Client started: ")); });
    }
    // The client is started as the updater ends and writes its record a
    // moment later: waited for and taken away, so that it cannot land in a
    // later trial's folder.
    void SettleClient() const
    {
        if (ClientStarted()) {
            EXPECT_NE(programrun::TakeStarted(folder.Client), QStringList{QStringLiteral("<not started>")});
        }
    }

    // Whether the journal shows the mark (empty: just that it is there).
    bool JournalShows(const QByteArray &mark) const
    {
        const QStringList journals = folder.Journals();
        return !journals.isEmpty()
            && (mark.isEmpty() || ReadFile(folder.JournalFolder() + QLatin1Char('/') + journals.first()).contains(mark));
    }

    // Starts an update and kills it delayMs after the journal shows the mark
    // (null: after the start), unless it ended before; true when it was
    // killed.
    bool RunKilledAfter(const char *mark, double delayMs)
    {
        QProcess p;
        folder.Start(p, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
        // Without an event loop only a wait notices that the process ended: a
        // run whose short deletion phase the polling misses ends unseen.
        bool ended = false;
        if (mark)
            while (!(ended = p.waitForFinished(0)) && !JournalShows(mark))
                QThread::usleep(100);
        if (ended)
            return false;
        QThread::usleep(quint64(delayMs * 1000));
        const bool killed = p.state() == QProcess::Running && ::kill(pid_t(p.processId()), SIGKILL) == 0;
        EXPECT_TRUE(p.waitForFinished(60000));
        return killed && p.exitStatus() == QProcess::CrashExit;
    }

    // Starts an update and sends SIGTERM delayMs after the journal shows the
    // mark (null: after the start), unless it ended before. True when the
    // signal ended it: then it must have ended on its own within 2 s, with
    // the exit code of the signal.
    bool RunTerminatedAfter(const char *mark, double delayMs)
    {
        QProcess p;
        folder.Start(p, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
        if (mark)
            while (p.state() == QProcess::Running && !JournalShows(mark))
                QThread::usleep(100);
        QThread::usleep(quint64(delayMs * 1000));
        const bool signalled = p.state() == QProcess::Running && ::kill(pid_t(p.processId()), SIGTERM) == 0;
        const bool ended = p.waitForFinished(signalled ? 2000 : 60000);
        EXPECT_TRUE(ended) << "still running 2 s after SIGTERM";
        if (!ended) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        // Before main runs, the signal's default action is all there is;
        // from the first thing main does the signal waits for the handler.
        if (p.exitStatus() == QProcess::CrashExit) {
            EXPECT_FALSE(QFile::exists(folder.LogPath())) << "SIGTERM ended the process after start-up began";
            return false;
        }
        // A signal that came as the run ended leaves the normal end.
        return signalled && p.exitCode() == 128 + SIGTERM;
    }

    // SIGTERM at random moments: the updater ends by itself, the folder is
    // the old tree (staged copies may stay for the next run) or the new one,
    // nothing is left for a recovery, the client is not started; the next
    // run brings the new tree.
    void RunSignalTrials(const char *engine)
    {
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(RunUpdate(), 0);
        const double runMs = clock.nsecsElapsed() / 1e6;
        ASSERT_EQ(Digests(folder.Client), newTree) << "the uninterrupted update must work";
        SettleClient();

        const int trials = EnvInt("UPDATER_CRASH_TRIALS", 12);
        const quint32 seed = quint32(EnvInt("UPDATER_CRASH_SEED", 1723));
        QRandomGenerator rng(seed);
        int signalled = 0, endedFirst = 0, watchdog = 0, old = 0, fresh = 0, other = 0;
        for (int trial = 1; trial <= trials; ++trial) {
            SCOPED_TRACE(trial);
            ResetClient();
            // Half at any moment of the run, half once the journal is there.
            const char *mark = trial % 2 ? nullptr : "";
            const double delay = rng.generateDouble() * (mark ? runMs / 2 : runMs);
            const bool bySignal = RunTerminatedAfter(mark, delay);
            signalled += bySignal;
            endedFirst += !bySignal;
            // On a loaded machine the grace after the signal can run out in
            // the middle of a rollback: the process is ended, and the next
            // start (here with the server out of reach: the recovery alone)
            // must finish the run.
            const bool cutShort = folder.LogMessages().join(QLatin1Char('\n')).contains(QStringLiteral("did not end within"));
            watchdog += cutShort;
            if (cutShort) {
                folder.WriteSettings(QStringLiteral("http://127.0.0.1:%1/").arg(RefusedLoopbackPort()));
                EXPECT_EQ(RunUpdate(), 2);
                folder.WriteSettings(server->http.Url());
            }
            const TTree after = Digests(folder.Client);
            const bool wasNew = after == newTree;
            // Old, with or without the companions earlier runs left.
            const bool wasOld = !wasNew && WithoutCompanions(after) == WithoutCompanions(oldTree);
            const char *outcome = wasNew ? "new" : wasOld ? "old" : "NEITHER";
            old += wasOld;
            fresh += wasNew;
            other += !wasNew && !wasOld;
            EXPECT_TRUE(wasNew || wasOld) << "neither the old tree nor the new one after SIGTERM";
            EXPECT_TRUE(folder.Journals().isEmpty());
            if (bySignal && !cutShort) {
                // Only a signal that came after the client's start finds it
                // started, and only a complete update starts it.
                if (ClientStarted()) {
                    EXPECT_TRUE(wasNew) << "the client was started on a folder not yet new";
                }
                const QStringList log = folder.LogMessages();
                EXPECT_TRUE(log.value(log.size() - 2).endsWith(QStringLiteral(" successfully quitted.")));
                EXPECT_TRUE(log.value(log.size() - 1).startsWith(QStringLiteral("Result: 143 signal: ")));
            }
            SettleClient();
            folder.ClearLog();
            EXPECT_EQ(RunUpdate(), 0) << folder.LogMessages().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(Digests(folder.Client), newTree) << folder.LogMessages().join(QLatin1Char('\n')).toStdString();
            SettleClient();
            std::printf("[   INFO   ] %s signal trial %d: SIGTERM %.1f ms after %s, %s: %s\n", engine, trial, delay,
                        mark ? "the journal appeared" : "the start", bySignal ? "ended by it" : "ended first", outcome);
        }
        std::printf("[   INFO   ] %s: %d signal trials (seed %u), %d ended by SIGTERM (%d of them by the watchdog), "
                    "%d ended first; old %d, new %d, neither %d\n",
                    engine, trials, seed, signalled, watchdog, endedFirst, old, fresh, other);
        EXPECT_EQ(other, 0);
    }

    void RunTrials(const char *engine)
    {
        // Calibration: an uninterrupted run, and when its journal was there.
        QElapsedTimer clock;
        QProcess p;
        clock.start();
        folder.Start(p, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")});
        double journalFrom = -1, journalTo = -1, commitFrom = -1, deletionFrom = -1;
        while (!p.waitForFinished(0)) {
            const QStringList journals = folder.Journals();
            const double now = clock.nsecsElapsed() / 1e6;
            if (!journals.isEmpty()) {
                if (journalFrom < 0)
                    journalFrom = now;
                journalTo = now;
                const QByteArray text = ReadFile(folder.JournalFolder() + QLatin1Char('/') + journals.first());
                if (commitFrom < 0 && text.contains("\nCOMMIT\n"))
                    commitFrom = now;
                if (deletionFrom < 0 && text.contains("\nDELETE\n"))
                    deletionFrom = now;
            }
            QThread::usleep(200);
        }
        const double runMs = clock.nsecsElapsed() / 1e6;
        ASSERT_EQ(p.exitCode(), 0);
        ASSERT_EQ(Digests(folder.Client), newTree) << "the uninterrupted update must work";
        ASSERT_GE(journalFrom, 0) << "the run never journalled";
        if (commitFrom < 0)
            commitFrom = journalTo;
        if (deletionFrom < 0)
            deletionFrom = journalTo;
        std::printf("[   INFO   ] %s: a whole run takes %.0f ms; its journal lives from %.0f to %.0f ms, the commit from %.0f ms, "
                    "the deletion from %.0f ms\n",
                    engine, runMs, journalFrom, journalTo, commitFrom, deletionFrom);

        const int trials = EnvInt("UPDATER_CRASH_TRIALS", 12);
        const quint32 seed = quint32(EnvInt("UPDATER_CRASH_SEED", 1723));
        QRandomGenerator rng(seed);
        std::map<std::string, int> phases;
        int killed = 0, endedFirst = 0, old = 0, fresh = 0, other = 0, newAfterRun = 0;
        for (int trial = 1; trial <= trials; ++trial) {
            SCOPED_TRACE(trial);
            ResetClient();
            // One trial in four kills at any moment of the run, one while
            // the journal lives, one during the commit, one in its deletion
            // phase: each counted from what the journal shows, as start-up
            // times vary.
            struct { const char *mark; double span; } aims[4] = {
                {nullptr, runMs}, {"", journalTo - journalFrom}, {"\nCOMMIT\n", journalTo - commitFrom + 1},
                {"\nDELETE\n", journalTo - deletionFrom + 1}};
            const auto &aim = aims[trial % 4];
            const double delay = rng.generateDouble() * aim.span;
            std::string phase = "ended";
            if (RunKilledAfter(aim.mark, delay)) {
                ++killed;
                const QStringList journals = folder.Journals();
                phase = journals.isEmpty() ? "no journal"
                                           : PhaseName(TUpdateJournal::Read(folder.JournalFolder() + QLatin1Char('/') + journals.first()));
                // The killed updater never logged out; its session would make
                // the next unattended login give up. The server drops it, as
                // a server does with the session of a client that is gone.
                server->protocol.CloseSession(server->protocol.OpenSession(QStringLiteral("nobody")));
            } else {
                ++endedFirst;
            }
            ++phases[phase];

            // Started again with the server out of reach: the recovery alone.
            folder.WriteSettings(QStringLiteral("http://127.0.0.1:%1/").arg(RefusedLoopbackPort()));
            EXPECT_EQ(RunUpdate(), 2);
            const TTree recovered = Digests(folder.Client);
            const bool isOld = WithoutCompanions(recovered) == WithoutCompanions(oldTree);
            const bool isNew = recovered == newTree;
            const char *outcome = isOld ? "old" : isNew ? "new" : "NEITHER";
            old += isOld;
            fresh += isNew;
            other += !isOld && !isNew;
            EXPECT_TRUE(isOld || isNew)
                << "neither the old tree nor the new one after a kill (" << phase << ")";
            EXPECT_TRUE(folder.Journals().isEmpty());
            if (phase != "ended" && phase != "no journal" && phase != "done" && phase != "unreadable") {
                EXPECT_TRUE(folder.LogMessages().join(QLatin1Char('\n')).contains(QStringLiteral("Interrupted update found: ")));
            }

            folder.WriteSettings(server->http.Url());
            folder.ClearLog();
            EXPECT_EQ(RunUpdate(), 0) << folder.LogMessages().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(Digests(folder.Client), newTree);
            newAfterRun += Digests(folder.Client) == newTree;
            EXPECT_TRUE(folder.Journals().isEmpty());
            std::printf("[   INFO   ] %s trial %d: kill %.1f ms after %s (%s), after the restart: %s\n", engine, trial, delay,
                        aim.mark ? (!*aim.mark                       ? "the journal appeared"
                                    : std::strcmp(aim.mark, "\nCOMMIT\n") == 0 ? "the commit began"
                                                                               : "the deletion began")
                                 : "the start",
                        phase.c_str(),
                        outcome);
        }
        QString phaseText;
        for (const auto &[name, count] : phases)
            phaseText += QStringLiteral("%1 %2, ").arg(QString::fromStdString(name)).arg(count);
        phaseText.chop(2);
        std::printf("[   INFO   ] %s: %d trials (seed %u), %d killed, %d ended first; at the kill: %s; "
                    "after the restart: old %d, new %d, neither %d; after one more run: new %d\n",
                    engine, trials, seed, killed, endedFirst, qPrintable(phaseText), old, fresh, other, newAfterRun);
        EXPECT_EQ(other, 0);
    }

    TClientFolder folder;
    std::unique_ptr<TReferenceServer> server;
    TTree oldTree, newTree;

private:
    QString FOld;
};

} // namespace

TEST_F(CrashTrialTest, ServerUpdateKilledAtRandom)
{
    Prepare(false);
    RunTrials("server engine");
}

TEST_F(CrashTrialTest, ShareUpdateKilledAtRandom)
{
    Prepare(true);
    RunTrials("share engine");
}

TEST_F(CrashTrialTest, ServerUpdateTerminatedAtRandom)
{
    Prepare(false);
    RunSignalTrials("server engine");
}

TEST_F(CrashTrialTest, ShareUpdateTerminatedAtRandom)
{
    Prepare(true);
    RunSignalTrials("share engine");
}
