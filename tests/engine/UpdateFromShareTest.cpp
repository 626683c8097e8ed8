// The share engine on a real share folder and a real program folder.
#include "support/LogLines.h"
#include "EngineFixture.h"

#include "common/Conversions.h"
#include "common/Log.h"
#include "common/NError.h"
#include "support/ErrorText.h"
#include "support/LogText.h"
#include "params/UpdaterParams.h"
#include "support/ScriptedUserInterface.h"
#include "updater/engine/Journal.h"
#include "updater/engine/ShowProgress.h"
#include "updater/engine/UpdateFromShare.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using enginetest::FixedTime;
using enginetest::TTree;
using platform::FileOp;

namespace {

const char *const Description =
    "<RESOURCELIST><RESOURCE>"
    "<RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='*.exe'/><ITEM PATH='bin\\*.dll'/></ITEM></RESOURCE>"
    "</RESOURCE></RESOURCELIST>";

// Installed files without the staged copies that a rollback leaves behind.
QMap<QString, QByteArray> Installed(const TTree &tree)
{
    // Only staged copies are taken out. A companion ending in .~del stays in the picture, so a
    // rollback that forgot to move a file back would show.
    QMap<QString, QByteArray> files = tree.Snapshot();
    // The loop has no step of its own because erase already answers the entry after the one
    // removed.
    for (auto it = files.begin(); it != files.end();)
        it = it.key().endsWith(QStringLiteral(".~new")) ? files.erase(it) : std::next(it);
    return files;
}

// Bytes this process has read through read() and its kin so far.
qint64 BytesRead()
{
    // The rchar counter of Linux grows with each read call, whether the data came from the disk or
    // from the cache, so files written a moment ago are counted too.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    // A negative answer means that there is no counter here, and the caller skips its test.
    return -1;
}

// Two real folders, share and program, stand for the two sides of an update. The program folder
// starts empty, and engines are made on demand, so a test can prepare both sides first.
class UpdateFromShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitLog();
        if (!TUpdaterParams::Assigned())
            TUpdaterParams::Init();
        UpdaterParams().SetResData(QString::fromUtf8(Description));
        // A share without this file is refused, so every test that runs the engine on this share
        // needs it.
        share.Write("servintf.dll", "library");
    }
    void TearDown() override
    {
        UpdaterParams().SetResData(DefaultResourceList());
        // The setting is global and one test turns it on; left on, later tests would run with it.
        ShowProgress() = false;
    }

    std::shared_ptr<TUpdateFromShare> Engine(const QString &sharePath)
    {
        auto engine = std::make_shared<TUpdateFromShare>(sharePath, false, program.Path());
        // Retries after a refused operation would otherwise really wait, by seconds in all.
        engine->SetWaitProc([](int) {});
        return engine;
    }
    std::shared_ptr<TUpdateFromShare> Engine() { return Engine(share.Path()); }

    // A share and an installed copy that differ in every way the engine knows.
    void MakeDifferentTrees()
    {
        // Here both size and time differ, the plain case of a changed file.
        share.Write("changed.exe", "new content", FixedTime(10));
        program.Write("changed.exe", "old", FixedTime());
        // Both texts have ten characters and the same time, so only their content differs. The
        // file is expected to stay as it is, which shows that size and time decide.
        share.Write("same.exe", "share text", FixedTime());
        program.Write("same.exe", "local text", FixedTime()); // same size and time
        // Both have five characters, so the time alone tells them apart. The local file is the
        // newer one and is still replaced: any difference counts, not just a newer share.
        share.Write("older.exe", "share", FixedTime());
        program.Write("older.exe", "local", FixedTime(3600)); // newer locally
        share.Write("bin/new.dll", "fresh", FixedTime(20));
        // This name matches *.exe and is not on the share, so it is to be deleted. The text file
        // in bin matches no mask and must be left alone.
        program.Write("gone.exe", "not on the share");
        program.Write("bin/keep.txt", "outside the masks");
    }

    TTree share;
    TTree program;
};

// The log's messages, without their time stamps.
QStringList LogMessages()
{
    return LogMessagesOf(LogText());
}

} // namespace

TEST_F(UpdateFromShareTest, UpdateBringsTheProgramFolderInLine)
{
    MakeDifferentTrees();
    TScriptedUserInterface ui;
    ShowProgress() = true;
    IUpdateEnginePtr engine = Engine();
    engine->UpdateFiles(engine->GetResourceNames());

    // The comparison covers the whole folder, so it also proves that no .~new or .~del companion
    // is left after the commit.
    EXPECT_EQ(program.Snapshot(), (QMap<QString, QByteArray>{{"changed.exe", "new content"},
                                                            {"same.exe", "local text"},
                                                            {"older.exe", "share"},
                                                            {"bin/new.dll", "fresh"},
                                                            {"bin/keep.txt", "outside the masks"}}));
    EXPECT_EQ(QFileInfo(program.Path("bin/new.dll")).lastModified(), FixedTime(20)); // the share's time
    // The engine opens the transaction for its run and closes it by itself, so nothing is left for
    // the caller to free.
    EXPECT_EQ(TUpdaterTransaction::Instance(), nullptr);

    ASSERT_EQ(ui.ProgressWindows().size(), 1u);
    const TProgressRecord &window = *ui.ProgressWindows()[0];
    EXPECT_EQ(window.Caption, QStringLiteral("Обновление файлов программы"));
    EXPECT_TRUE(window.Shown);
    EXPECT_TRUE(window.Destroyed);
    // Three copies and one deletion make four steps; same.exe needs none and is not counted.
    EXPECT_EQ(window.Max, 4);
    // Copies come first, in the order of their names, and deletions last. The tests that make a
    // late step fail rely on this order.
    EXPECT_EQ(window.Statuses, QStringList({"Копируется файл: bin/new.dll", "Копируется файл: changed.exe",
                                            "Копируется файл: older.exe", "Удаляется файл: gone.exe"}));
    EXPECT_EQ(window.BusyAfter, 4) << "the commit follows the last step with a bar that runs";
    EXPECT_EQ(window.Label, QStringLiteral("Процесс обновления.."));
    EXPECT_TRUE(LogText().contains("Удаляется файл: gone.exe"));
}

TEST_F(UpdateFromShareTest, IsUpdateNeededChangesNothing)
{
    MakeDifferentTrees();
    const auto before = program.Snapshot();
    auto engine = Engine();
    EXPECT_TRUE(engine->IsUpdateNeeded());
    EXPECT_EQ(program.Snapshot(), before);

    engine->UpdateFiles({"CLIENT"});
    // The same engine is asked again after its run, so it must compare the folders anew instead of
    // repeating its first answer.
    EXPECT_FALSE(engine->IsUpdateNeeded());

    // No share folder: nothing to compare and nothing to do.
    auto none = Engine(QString());
    // An empty share path is a valid state and raises nothing, unlike a path that names an
    // unusable share.
    EXPECT_FALSE(none->IsUpdateNeeded());
    const auto after = program.Snapshot();
    none->UpdateFiles({"CLIENT"});
    EXPECT_EQ(program.Snapshot(), after);
}

TEST_F(UpdateFromShareTest, UnusableSharesAreRefusedBeforeAnythingIsTouched)
{
    program.Write("a.exe", "installed");
    // The first of these two shares has a file to offer but no servintf.dll, the second has
    // servintf.dll but nothing under the masks. They differ in the message they give.
    TTree noLibrary;
    noLibrary.Write("a.exe", "new");
    TTree noFiles;
    noFiles.Write("servintf.dll", "library");
    noFiles.Write("readme.txt", "not a mask");
    share.Write("a file", "not a folder");
    // Builds the path as the messages show it: normalised first, then turned into its display
    // form.
    const auto shown = [](const QString &path) { return platform::FileSystem::DisplayPath(NormalizePath(path)); };
    const auto reason = [](int error) { return "(" + QString::fromLocal8Bit(std::strerror(error)) + ")"; };
    struct Case { QString path; QString message; };
    const Case cases[] = {
        // With the system's reason, as for the other file errors.
        {share.Path("missing"), "Указанный путь: " + shown(share.Path("missing")) + " не доступен. " + reason(ENOENT)},
        {share.Path("a file"), "Указанный путь: " + shown(share.Path("a file")) + " не доступен. " + reason(ENOTDIR)},
        {noLibrary.Path(), "Папка: " + platform::FileSystem::DisplayPath(NormalizePath(noLibrary.Path())) + " не содержит необходимых файлов. Нет файла servintf.dll."},
        {noFiles.Path(), "Папка: " + platform::FileSystem::DisplayPath(NormalizePath(noFiles.Path())) + " не содержит необходимых файлов."},
    };
    int copies = 0;
    // Answering false lets each operation go on; the seam is used only to count copies and
    // renames.
    TFaultScope count([&](FileOp op, const QString &) { copies += op == FileOp::Copy || op == FileOp::Rename; return false; });
    for (const Case &c : cases) {
        const auto refused = raisedBy<ENError>([&] { Engine(c.path)->UpdateFiles({"CLIENT"}); });
        ASSERT_TRUE(refused) << c.path.toStdString();
        EXPECT_EQ(refused->Msg(), c.message);
        EXPECT_EQ(refused->Code(), -1);
        // Logged as the message alone.
        EXPECT_EQ(LogMessages().filter(c.message), QStringList({c.message}));
        // Asking is refused like running. It stands after the check of the log, so whatever it
        // logs cannot disturb the count of one.
        EXPECT_THROW(Engine(c.path)->IsUpdateNeeded(), ENError);
    }
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(program.Snapshot(), (QMap<QString, QByteArray>{{"a.exe", "installed"}}));
}

TEST_F(UpdateFromShareTest, FailedCopyRollsEverythingBack)
{
    MakeDifferentTrees();
    const auto before = program.Snapshot();
    // bin\new.dll and changed.exe are staged first; older.exe fails.
    TFaultScope fault([](FileOp op, const QString &path) {
        // Files are copied under their .~new name first, so this is the name to refuse. Nothing
        // has replaced an installed file when the copy fails.
        return op == FileOp::Copy && path.endsWith(QStringLiteral("older.exe.~new"));
    });
    // The system's reason follows (the fault seam refuses as EACCES does).
    const QString message = QStringLiteral("Не удалось обновить файл: older.exe (%1)").arg(QString::fromLocal8Bit(std::strerror(EACCES)));
    EXPECT_EQ(messageOf<ENError>([&] { Engine()->UpdateFiles({"CLIENT"}); }), message);
    EXPECT_TRUE(LogMessages().contains(message));
    // The staged copies are left out of this comparison, since the rollback keeps them on purpose.
    EXPECT_EQ(Installed(program), before);
    EXPECT_EQ(program.Read("changed.exe.~new"), "new content"); // kept for a later run
    // A failed run closes its transaction too, or the next one would start with the old changes.
    EXPECT_EQ(TUpdaterTransaction::Instance(), nullptr);
}

TEST_F(UpdateFromShareTest, FileThatCannotBeMovedAsideRollsEverythingBack)
{
    MakeDifferentTrees();
    const auto before = program.Snapshot();
    TFaultScope fault([](FileOp op, const QString &path) {
        // The name without a suffix is the source of the move aside. Deletions follow the copies,
        // so all three new files are already staged when this step fails and has to be undone.
        return op == FileOp::Rename && path.endsWith(QStringLiteral("gone.exe"));
    });
    EXPECT_THROW(Engine()->UpdateFiles({"CLIENT"}), ENError);
    EXPECT_EQ(Installed(program), before);
}

TEST_F(UpdateFromShareTest, StagedCopyOfEarlierRunIsCommittedWithoutCopying)
{
    share.Write("a.exe", "share copy", FixedTime(10));
    program.Write("a.exe", "installed", FixedTime());
    // Both copies have ten characters and the same time but different words, so the text found at
    // the end tells which of them was used.
    program.Write("a.exe.~new", "stale copy", FixedTime(10)); // same size and time as the share's
    int copies = 0;
    // Renames are not counted, because the commit needs them to put the staged copy in place.
    TFaultScope count([&](FileOp op, const QString &) { copies += op == FileOp::Copy; return false; });
    Engine()->UpdateFiles({"CLIENT"});
    EXPECT_EQ(copies, 0);
    // The staged copy has become a.exe itself, so its own name is gone.
    EXPECT_EQ(program.Snapshot(), (QMap<QString, QByteArray>{{"a.exe", "stale copy"}}));
}

TEST_F(UpdateFromShareTest, NothingChangedIsDecidedWithoutReadingContent)
{
    // Each file has 4 MiB, large enough that reading just one would stand out from the small reads
    // the process does anyway.
    const QByteArray big(4 << 20, 'x');
    for (const char *name : {"a.exe", "b.exe", "bin/c.dll"}) {
        share.Write(name, big);
        program.Write(name, big);
    }
    auto engine = Engine();
    int changes = 0;
    // Changes of mode and time are counted as well: a run with nothing to do must not touch the
    // files even in that way.
    TFaultScope count([&](FileOp op, const QString &) { changes += op == FileOp::Copy || op == FileOp::Rename || op == FileOp::Delete || op == FileOp::SetAttr || op == FileOp::SetTime;
        return false; });
    // Taken after the files are written and the engine is made, so that only the two calls below
    // are measured.
    const qint64 before = BytesRead();
    if (before < 0)
        GTEST_SKIP() << "no per-process read counter here";
    EXPECT_FALSE(engine->IsUpdateNeeded());
    engine->UpdateFiles({"CLIENT"});
    // Six files of 4 MiB lie on the two sides, and the limit is the size of one.
    EXPECT_LT(BytesRead() - before, qint64(big.size())); // not even one file's content
    EXPECT_EQ(changes, 0);
}

TEST_F(UpdateFromShareTest, EngineParamsNameTheNormalisedShare)
{
    EXPECT_EQ(Engine("\\\\host\\upd")->GetEngineParams(), QStringLiteral("/UPDATESHAREPATH:\\\\host\\upd"));
    // Forward slashes and a separator at the end lead to the same parameter, so an updater started
    // with it gets one spelling whatever the user wrote.
    EXPECT_EQ(Engine("//host/upd/")->GetEngineParams(), QStringLiteral("/UPDATESHAREPATH:\\\\host\\upd"));
}

TEST_F(UpdateFromShareTest, NamesLeadingOutsideTheProgramFolderAreRefused)
{
    // Both folders share a parent, so this name reaches the share's own file
    // from the program folder.
    share.Write("evil.exe", "payload");
    // From the program folder the name goes up one level and down into the share, to a file that
    // really exists. A refusal is therefore due to the name and not to a missing file.
    const QString outside = QStringLiteral("..\\") + QFileInfo(share.Path()).fileName() + QStringLiteral("\\evil.exe");
    auto engine = Engine();
    // ApplyChange is called directly here, without UpdateFiles around it, so the test has to open
    // and close the transaction itself.
    TUpdaterTransaction::GlobalInitInstance();
    for (int kind : {0, 1})
        EXPECT_THROW(engine->ApplyChange(outside, kind), ENError);
    TUpdaterTransaction::GlobalFreeInstance();
    // Neither kind of change may have removed or altered the share's file, and below nothing may
    // have arrived in the program folder.
    EXPECT_EQ(share.Snapshot(), (QMap<QString, QByteArray>{{"servintf.dll", "library"}, {"evil.exe", "payload"}}));
    EXPECT_TRUE(program.Snapshot().isEmpty());
}

TEST_F(UpdateFromShareTest, OldFileThatCannotBeRemovedLeavesTheUpdateDone)
{
    // The journal of this program folder carries the leftover to the next run.
    TUpdaterTransaction::SetProgramFolder(program.Path());
    // The folder is set for the whole process. A destructor resets it even when the test is left
    // early.
    struct TResetFolder {
        ~TResetFolder() { TUpdaterTransaction::SetProgramFolder(QString()); }
    } resetFolder;
    for (const char *name : {"bin/a.dll", "bin/b.dll", "bin/c.dll"}) {
        share.Write(name, QByteArray("new ") + name, FixedTime(10));
        program.Write(name, QByteArray("old ") + name);
    }
    const QMap<QString, QByteArray> updated = {
        {"bin/a.dll", "new bin/a.dll"}, {"bin/b.dll", "new bin/b.dll"}, {"bin/c.dll", "new bin/c.dll"}};
    {
        // The exchange leaves the old file under the staged copy's name.
        TFaultScope fault([](FileOp op, const QString &path) {
            // Only the last cleaning up of b.dll is refused. Its new content is already in place
            // by then, so the update counts as done.
            return op == FileOp::Delete && path.endsWith(QStringLiteral("b.dll.~new"));
        });
        EXPECT_NO_THROW(Engine()->UpdateFiles({"CLIENT"}));
    }
    QMap<QString, QByteArray> withLeftover = updated;
    // The suffix says new but the content is the old one, because the two files changed places at
    // the commit.
    withLeftover.insert("bin/b.dll.~new", "old bin/b.dll");
    EXPECT_EQ(program.Snapshot(), withLeftover);
    EXPECT_TRUE(LogText().contains(QStringLiteral("Old file not removed, a later run removes it: ")));

    // The next run has nothing to do and removes the old file.
    auto engine = Engine();
    // The leftover is no difference between the folders, so it does not make an update necessary.
    EXPECT_FALSE(engine->IsUpdateNeeded());
    // The run still does the pending deletion, although it has nothing to copy.
    engine->UpdateFiles({"CLIENT"});
    EXPECT_EQ(program.Snapshot(), updated);
    // With the last leftover gone the journal has nothing more to carry, and its file is removed.
    EXPECT_FALSE(platform::FileSystem::FileExists(TUpdateJournal::FileFor(program.Path())));
}

TEST_F(UpdateFromShareTest, LeftoversOfEarlierRunsNeverWedgeLaterOnes)
{
    // These wide masks match the companions' own names too. If companions were listed like other
    // files, each run would copy or delete them and make new ones.
    UpdaterParams().SetResData(QStringLiteral("<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM>"
                                              "<ITEM PATH='*.*'/><ITEM PATH='bin\\*.*'/></ITEM></RESOURCE></RESOURCE>"
                                              "</RESOURCELIST>"));
    share.Write("a.dll", "new a", FixedTime(10));
    share.Write("b.dll", "new b", FixedTime(10));
    share.Write("bin/a.dll", "new bin a", FixedTime(10));
    share.Write("new.dll", "added", FixedTime(10));
    // A companion on the share is not one of the client's files and must not be copied.
    share.Write("x.dll.~new", "a share's stray companion");
    program.Write("a.dll", "old a");
    // Its size differs from that of the share's a.dll, so it cannot be used as a finished copy and
    // has to be replaced.
    program.Write("a.dll.~new", "stale copy of a");
    program.Write("b.dll", "old b");
    program.Write("b.dll.~del", "older b");
    program.Write("bin/a.dll", "old bin a");
    program.Write("bin/a.dll.~del", "older bin a");
    // A companion whose file does not exist, while the share now brings a new file of that name.
    program.Write("new.dll.~del", "an old file of a file that was gone");
    // A file to be deleted that also has a staged copy beside it: both have to go.
    program.Write("gone.dll", "retired");
    program.Write("gone.dll.~new", "stale copy of gone");
    // The expected state is the share itself without its stray companion. It includes
    // servintf.dll, which these masks do match.
    QMap<QString, QByteArray> updated = share.Snapshot();
    updated.remove("x.dll.~new");

    // The first run must clear up everything, so that the second finds nothing to do and changes
    // nothing.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        auto engine = Engine();
        EXPECT_EQ(engine->IsUpdateNeeded(), run == 1);
        EXPECT_NO_THROW(engine->UpdateFiles({"CLIENT"}));
        EXPECT_EQ(program.Snapshot(), updated);
    }
    // The old companion must go without being taken for a program file that the share no longer
    // has.
    EXPECT_FALSE(LogText().contains(QStringLiteral("Удаляется файл: bin\\a.dll.~del")));
}

TEST_F(UpdateFromShareTest, ReplacedFileKeepsItsModeAndNewFileTakesTheShares)
{
    struct Case {
        const char *name;
        int installed; // -1: not installed
        int shared;
        int expected;
    };
    // The mode of an installed file wins: MainController.exe can still be started though the
    // share's copy has no execute bit, and private.exe stays closed to others. Only new.exe, with
    // nothing installed before it, takes the share's mode.
    const Case cases[] = {
        {"MainController.exe", 0755, 0644, 0755},
        {"private.exe", 0600, 0644, 0600},
        {"new.exe", -1, 0750, 0750},
        {"staged.exe", 0755, 0644, 0755}, // a staged copy of an earlier run is used
    };
    for (const Case &c : cases) {
        share.Write(c.name, QByteArray("new ") + c.name, FixedTime(10));
        share.SetMode(c.name, c.shared);
        if (c.installed >= 0) {
            program.Write(c.name, "old");
            program.SetMode(c.name, c.installed);
        }
    }
    // Size and time match the share's file, so this copy is used without copying again. Its own
    // mode of 0644 must not reach the installed file, which had 0755.
    program.Write("staged.exe.~new", "new staged.exe", FixedTime(10));
    program.SetMode("staged.exe.~new", 0644);

    Engine()->UpdateFiles({"CLIENT"});
    for (const Case &c : cases) {
        EXPECT_EQ(program.Read(c.name), QByteArray("new ") + c.name);
        EXPECT_EQ(program.Mode(c.name), c.expected) << c.name;
    }
}

TEST_F(UpdateFromShareTest, ANamedPipeOnTheShareIsNoFileToCopy)
{
    // Only regular files are the client's files, as a folder named like one
    // is not: a pipe (or a device) under a mask must not hold the run.
    share.Write("changed.exe", "new content", FixedTime(10));
    program.Write("changed.exe", "old", FixedTime());
    share.Write("bin/real.dll", "a file beside the pipe", FixedTime(20));
    // The check stands before the thread is started: leaving the test with a running thread would
    // end the whole process.
    ASSERT_EQ(::mkfifo(QFile::encodeName(share.Path("bin/pipe.dll")).constData(), 0600), 0) << std::strerror(errno);
    // Should the engine open the pipe, a writer comes and closes at once, so
    // that the test fails instead of hanging.
    std::atomic<bool> done{false};
    // Opening a pipe for reading blocks until a writer comes. This thread tries a hundred times,
    // 100 ms apart, so it stands by for about ten seconds.
    std::thread unblock([&] {
        for (int i = 0; i < 100 && !done; ++i) {
            // With O_NONBLOCK the open fails at once while nobody reads the pipe, so the thread
            // itself can never hang. Once there is a reader it succeeds, and the close that
            // follows gives that reader the end of the file.
            const int fd = ::open(QFile::encodeName(share.Path("bin/pipe.dll")).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // An expectation that fails here goes on to the next lines, so the thread is always told to
    // stop and joined.
    EXPECT_NO_THROW(Engine()->UpdateFiles({"CLIENT"}));
    done = true;
    unblock.join();
    EXPECT_EQ(program.Read("changed.exe"), "new content");
    EXPECT_EQ(program.Read("bin/real.dll"), "a file beside the pipe");
    EXPECT_FALSE(program.Exists("bin/pipe.dll"));
}

TEST_F(UpdateFromShareTest, ANameWithABackslashOnTheShareIsNoFileOfTheClient)
{
    // "a\\b.exe" would read as b.exe in folder a: no run could ever copy it.
    share.Write("changed.exe", "new content", FixedTime(10));
    program.Write("changed.exe", "old", FixedTime());
    // On Linux the backslash is an ordinary character, so this is a single file at the top of the
    // share, and its name matches *.exe.
    share.Write("a\\b.exe", "a file of a Linux share", FixedTime(20));
    EXPECT_NO_THROW(Engine()->UpdateFiles({"CLIENT"}));
    EXPECT_EQ(program.Read("changed.exe"), "new content");
    // Neither reading of the name may leave a trace: no folder a, and no file with the backslash
    // in its name.
    EXPECT_FALSE(program.Exists("a"));
    EXPECT_FALSE(program.Exists("a\\b.exe"));
}

TEST_F(UpdateFromShareTest, FoldersThatBecomeFilesAndFilesThatBecomeFolders)
{
    // The name help is covered both as a file and as a folder with pages in it, so either form
    // belongs to the client.
    UpdaterParams().SetResData(QStringLiteral("<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM>"
                                              "<ITEM PATH='*.exe'/><ITEM PATH='help'/><ITEM PATH='help\\*.htm'/>"
                                              "</ITEM></RESOURCE></RESOURCE></RESOURCELIST>"));
    struct Case {
        const char *name;
        const char *oldName, *newName;
    };
    // The same two names in both directions: the old one must make room before the new one can
    // take its place.
    const Case cases[] = {{"a folder that becomes a file", "help/a.htm", "help"},
                          {"a file that becomes a folder", "help", "help/a.htm"}};
    for (const Case &c : cases) {
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (failing ? ", rolled back" : ", committed"));
            TTree from, to;
            from.Write("servintf.dll", "library");
            from.Write(c.newName, "new", FixedTime(10));
            from.Write("z.exe", "new z", FixedTime(10));
            to.Write(c.oldName, "old");
            to.Write("z.exe", "old z");
            const auto before = to.Snapshot();
            TFaultScope fault([failing](FileOp op, const QString &path) {
                // z.exe comes after help in the order of copying, so the new help is already
                // staged when the run fails.
                return failing && op == FileOp::Copy && path.endsWith(QStringLiteral("z.exe.~new"));
            });
            auto engine = std::make_shared<TUpdateFromShare>(from.Path(), false, to.Path());
            engine->SetWaitProc([](int) {});
            if (failing) {
                EXPECT_TRUE(messageOf<ENError>([&] { engine->UpdateFiles({"CLIENT"}); }).startsWith("Не удалось обновить файл: z.exe"));
                // The rollback has to bring back the old form of help, the folder with its page or
                // the single file.
                EXPECT_EQ(Installed(to), before);
            } else {
                EXPECT_NO_THROW(engine->UpdateFiles({"CLIENT"}));
                // No companion and no emptied folder may stand in the way of the new name, and
                // servintf.dll is outside these masks.
                EXPECT_EQ(to.Snapshot(), (QMap<QString, QByteArray>{{c.newName, "new"}, {"z.exe", "new z"}}));
            }
        }
    }
}

// The share's spelling of a folder may differ from the program folder's: the
// files go where the program's spelling has them, beside files spelled as
// on the share.
TEST_F(UpdateFromShareTest, FilesGoWhereTheProgramFolderSpellsThem)
{
    // On a file system that tells case apart, BIN and bin are two folders. Taking the share's
    // spelling would put a second folder beside the installed one.
    share.Write("BIN/Lib.dll", "new library", FixedTime(10));
    share.Write("BIN/fresh.dll", "fresh", FixedTime(20));
    share.Write("main.exe", "new main", FixedTime(30));
    program.Write("bin/lib.dll", "old library", FixedTime());
    program.Write("main.exe", "old main", FixedTime());
    IUpdateEnginePtr engine = Engine();
    engine->UpdateFiles(engine->GetResourceNames());

    // The replaced library keeps the program's spelling, lib.dll. The new file goes into the
    // existing bin, and no folder BIN appears.
    EXPECT_EQ(program.Snapshot(), (QMap<QString, QByteArray>{
                                      {"bin/lib.dll", "new library"}, {"bin/fresh.dll", "fresh"}, {"main.exe", "new main"}}));
}
