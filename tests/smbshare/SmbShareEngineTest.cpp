// The share engine reading its share through an SMB mount: what it decides
// must not depend on the file system the share is read through.
#include "SmbShare.h"

#include "common/Log.h"
#include "common/NError.h"
#include "params/UpdaterParams.h"
#include "support/LogText.h"
#include "support/ProgramRun.h"
#include "updater/engine/UpdateFromShare.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace {

// The masks reach files at the top and dll files directly in bin, no deeper: bin/deeper/x.dll and
// lib/x.dll fall outside them.
const char *const Description =
    "<RESOURCELIST><RESOURCE>"
    "<RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='*.exe'/><ITEM PATH='*.ocx'/><ITEM PATH='bin\\*.dll'/></ITEM></RESOURCE>"
    "</RESOURCE></RESOURCELIST>";

// The base carries 250 ms, so a comparison in whole seconds would miss differences the tests rely
// on. BaseTime(20) is 07:08:09.270.
QDateTime BaseTime(int msLater = 0)
{
    return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 250)).addMSecs(msLater);
}

// Sets a file's modification time to the nanosecond.
void SetTimeNs(const QString &path, const QDateTime &time, long extraNs)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    // UTIME_OMIT leaves the access time as it is. For 07:08:09.250 and 456789 extra, the
    // nanosecond field is 250 * 1000000 + 456789 = 250456789.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000 + extraNs}};
    // ASSERT in a helper returns from the helper alone; the calling test goes on, marked as
    // failed.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

void WriteFile(const QString &path, const QByteArray &data, const QDateTime &time)
{
    programrun::Write(path, data, time);
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    // A marker instead of empty bytes keeps a missing file apart from an empty one; the
    // expectations below compare with it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

int ModeOf(const QString &path)
{
    struct stat st;
    // The mask drops the file type and keeps the permission bits; -1 can equal no real mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every file below root with its content.
QMap<QString, QByteArray> Snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), ReadFile(path));
    }
    return files;
}

// Gives each test a fresh share, an empty program folder and the short resource list above. A test
// writes through share(), waits until the mount shows it, and then runs an engine with update() or
// updateNeeded().
class SmbShareEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        FShare = std::make_unique<TSmbShare>(FRoot.filePath(QStringLiteral("smb")));
        // The macro returns from the function it stands in, so it has to be used in SetUp itself:
        // from a helper, the rest of SetUp would still run.
        SMB_SHARE_UP_OR_SKIP(*FShare);
        InitLog();
        // The parameters are shared by the whole process, so they are created once, and TearDown
        // puts the default resource list back for the tests that follow.
        if (!TUpdaterParams::Assigned())
            TUpdaterParams::Init();
        UpdaterParams().SetResData(QString::fromUtf8(Description));
        program = FRoot.filePath(QStringLiteral("client"));
        QDir().mkpath(program);
        share().Write(QStringLiteral("servintf.dll"), "library", BaseTime());
    }
    void TearDown() override { UpdaterParams().SetResData(DefaultResourceList()); }

    TSmbShare &share() { return *FShare; }
    QString local(const QString &rel) const { return program + QLatin1Char('/') + rel; }

    // Runs the share engine from folder into the program folder.
    void update(const QString &folder, const QString &into)
    {
        TUpdateFromShare engine(folder, false, into);
        // The wait procedure returns at once, so the engine's pauses cost the test no time.
        engine.SetWaitProc([](int) {});
        engine.UpdateFiles({QStringLiteral("CLIENT")});
    }
    bool updateNeeded()
    {
        auto engine = std::make_shared<TUpdateFromShare>(share().Mounted(), false, program);
        return engine->IsUpdateNeeded();
    }

    // Declared before FShare and so destroyed after it: the share is unmounted before the folder
    // that holds it is removed.
    QTemporaryDir FRoot{QDir::tempPath() + QStringLiteral("/updater-smb-XXXXXX")};
    std::unique_ptr<TSmbShare> FShare;
    QString program;
};

} // namespace

TEST_F(SmbShareEngineTest, FilesAreComparedBySizeAndTheTimeTheShareKeeps)
{
    // The server keeps 100 ns; the inventory compares milliseconds.
    struct Case {
        const char *name;
        const char *shared;
        int sharedMs;
        const char *installed; // nullptr: not installed
        int installedMs;
        const char *expected; // nullptr: deleted
    };
    // same.exe has different texts of equal length, 10 bytes each; that the local one stays shows
    // that content is not compared. "share" and "local" are equally long too, so in those rows the
    // time alone decides.
    const Case cases[] = {
        {"same.exe", "share text", 0, "local text", 0, "local text"}, // equal size and time: kept
        {"older.exe", "share", 0, "local", 3600000, "share"},          // newer locally: replaced
        {"onems.ocx", "share", 0, "local", 1, "share"},                // one millisecond apart
        {"size.ocx", "longer share", 0, "local", 0, "longer share"},
        {"bin/new.dll", "fresh", 20, nullptr, 0, "fresh"},
        {"gone.exe", nullptr, 0, "not on the share", 0, nullptr},
    };
    for (const Case &c : cases) {
        if (c.shared) {
            share().Write(QString::fromUtf8(c.name), c.shared, BaseTime());
            // Replaces the time just written by one with a part below the millisecond: .250456789
            // still counts as .250, so same.exe must pass as unchanged.
            SetTimeNs(share().Served(QString::fromUtf8(c.name)), BaseTime(c.sharedMs), 456789);
        }
        if (c.installed)
            WriteFile(local(QString::fromUtf8(c.name)), c.installed, BaseTime(c.installedMs));
    }
    WriteFile(local(QStringLiteral("bin/keep.txt")), "outside the masks", BaseTime());
    for (const char *outside : {"readme.txt", "bin/deeper/x.dll", "lib/x.dll"})
        share().Write(QString::fromUtf8(outside), "outside the masks", BaseTime());
    // The SMB client may still show older names, sizes and times, and the engine would then decide
    // on those.
    ASSERT_TRUE(share().WaitUntilSeen());

    ASSERT_TRUE(updateNeeded());
    update(share().Mounted(), program);

    for (const Case &c : cases)
        EXPECT_EQ(ReadFile(local(QString::fromUtf8(c.name))), c.expected ? QByteArray(c.expected) : QByteArray("<missing>")) << c.name;
    EXPECT_EQ(ReadFile(local(QStringLiteral("bin/keep.txt"))), "outside the masks");
    for (const char *outside : {"readme.txt", "bin/deeper/x.dll", "lib/x.dll"})
        EXPECT_FALSE(QFileInfo::exists(local(QString::fromUtf8(outside)))) << outside;
    // 250 + 20 ms: the installed file takes the share's time, .270, and not the time of copying.
    EXPECT_EQ(QFileInfo(local(QStringLiteral("bin/new.dll"))).lastModified(), BaseTime(20));
    EXPECT_EQ(TUpdaterTransaction::Instance(), nullptr);
    // What was copied compares equal through the mount at the next run.
    EXPECT_FALSE(updateNeeded());
}

TEST_F(SmbShareEngineTest, TheShareHoldsNoModesAReplacedFileKeepsItsOwnANewOneGetsTheDefault)
{
    struct Case {
        const char *name;
        int served;    // the mode on the server's disk, which the mount does not show
        int installed; // -1: not installed
        int expected;
    };
    const Case cases[] = {
        {"MainController.exe", 0644, 0755, 0755},
        {"private.ocx", 0644, 0600, 0600},
        {"new.ocx", 0755, -1, 0644},
        {"bin/new.dll", 0600, -1, 0644},
    };
    for (const Case &c : cases) {
        // 10 ms later than the installed files, so each of them counts as changed and is replaced.
        share().Write(QString::fromUtf8(c.name), QByteArray("new ") + c.name, BaseTime(10));
        ASSERT_EQ(::chmod(QFile::encodeName(share().Served(QString::fromUtf8(c.name))).constData(), mode_t(c.served)), 0);
        if (c.installed >= 0) {
            WriteFile(local(QString::fromUtf8(c.name)), "old", BaseTime());
            ASSERT_EQ(::chmod(QFile::encodeName(local(QString::fromUtf8(c.name))).constData(), mode_t(c.installed)), 0);
        }
    }
    ASSERT_TRUE(share().WaitUntilSeen());
    // Fixes the default at 0666 without 022, which is 0644, whatever umask the test process was
    // started with. The new files must get it although the server's disk holds 0755 and 0600 for
    // them.
    const mode_t umask = ::umask(022);
    update(share().Mounted(), program);
    ::umask(umask);
    for (const Case &c : cases) {
        EXPECT_EQ(ReadFile(local(QString::fromUtf8(c.name))), QByteArray("new ") + c.name);
        EXPECT_EQ(ModeOf(local(QString::fromUtf8(c.name))), c.expected) << c.name;
    }
}

TEST_F(SmbShareEngineTest, NamesThatDifferOnlyInCaseOnTheShareGiveWhatALocalShareGives)
{
    // A Windows server cannot hold such names, a tree copied onto it from
    // Linux can: through the mount the engine must see what it sees locally.
    struct Case {
        const char *installed; // the spelling installed, or nullptr
    };
    const Case cases[] = {{nullptr}, {"Grid.ocx"}, {"grid.ocx"}};
    share().Write(QStringLiteral("Grid.ocx"), "grid", BaseTime(10));
    share().Write(QStringLiteral("GRID.OCX"), "GRID!", BaseTime(20));
    ASSERT_TRUE(share().WaitUntilSeen());
    const QString copy = FRoot.filePath(QStringLiteral("local-share"));
    // Copied from the server's side and not through the mount, so the local share holds both
    // spellings whatever the client makes of them.
    for (const QString &name : QDir(share().Served()).entryList(QDir::Files)) {
        QDir().mkpath(copy);
        ASSERT_TRUE(QFile::copy(share().Served(name), copy + QLatin1Char('/') + name));
    }
    for (const Case &c : cases) {
        QString outcome[2];
        QMap<QString, QByteArray> trees[2];
        // Index 0 is the local share, whose result serves as the expectation, and index 1 the
        // mount. Whether the engine installs or refuses is left open; both must do the same.
        const QString from[2] = {copy, share().Mounted()};
        for (int i = 0; i < 2; ++i) {
            const QString into = FRoot.filePath(QStringLiteral("case-%1-%2").arg(c.installed ? c.installed : "none").arg(i));
            QDir().mkpath(into);
            if (c.installed)
                WriteFile(into + QLatin1Char('/') + QString::fromUtf8(c.installed), "old", BaseTime());
            try {
                update(from[i], into);
                outcome[i] = QStringLiteral("done");
            } catch (const ENError &e) {
                // Messages may name the folders, which differ between the two runs; with
                // placeholders in their place equal refusals compare equal.
                outcome[i] = QString(e.Message()).replace(from[i], QStringLiteral("<share>")).replace(into, QStringLiteral("<program>"));
            }
            // Taken after a refusal as well, so what a failed run leaves behind is compared too.
            trees[i] = Snapshot(into);
        }
        EXPECT_EQ(outcome[1], outcome[0]) << (c.installed ? c.installed : "none");
        EXPECT_EQ(trees[1], trees[0]) << (c.installed ? c.installed : "none");
    }
}

TEST_F(SmbShareEngineTest, AFileRewrittenOnTheShareWhileItIsCopiedIsRefusedOrCopiedWhole)
{
    // Rewritten in place, as a publisher's copy over the old file does; each
    // version is one byte repeated, so a copy of parts of two shows.
    const qsizetype size = 24 << 20;
    share().Write(QStringLiteral("big.ocx"), QByteArray(size, 'A'), BaseTime(10));
    WriteFile(local(QStringLiteral("big.ocx")), "old", BaseTime());
    ASSERT_TRUE(share().WaitUntilSeen());

    std::atomic<bool> done{false};
    std::atomic<int> rewrites{0};
    std::thread publisher([&] {
        const QString path = share().Served(QStringLiteral("big.ocx"));
        // The letters run from B to Z and start again at B, so A marks the version from before the
        // thread started.
        for (char version = 'B'; !done; version = version == 'Z' ? 'B' : char(version + 1)) {
            QFile f(path);
            // ReadWrite does not truncate, so the file keeps its length during a rewrite and its
            // size gives no hint of the change.
            if (!f.open(QIODevice::ReadWrite))
                return;
            f.write(QByteArray(size, version));
            f.close();
            ++rewrites;
        }
    });
    QString refused;
    try {
        update(share().Mounted(), program);
    } catch (const ENError &e) {
        refused = e.Message();
    }
    // Has to come before join: the publisher loops until it sees the flag.
    done = true;
    publisher.join();

    const QByteArray installed = ReadFile(local(QStringLiteral("big.ocx")));
    // Without a single rewrite the checks below would pass and prove nothing.
    ASSERT_GT(rewrites.load(), 0);
    if (refused.isEmpty()) {
        ASSERT_EQ(installed.size(), size);
        // A whole version is one byte repeated, so its first byte must occur size times; a mixture
        // gives a smaller count.
        EXPECT_EQ(installed.count(installed.at(0)), size) << "parts of two versions were installed";
    } else {
        // A refusal must leave the installed file untouched and name it in the message.
        EXPECT_EQ(installed, "old") << refused.toStdString();
        EXPECT_TRUE(refused.startsWith(QStringLiteral("Не удалось обновить файл: big.ocx"))) << refused.toStdString();
    }
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("big.ocx.~del"))));
}
