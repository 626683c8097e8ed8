// The journal on disk: what it holds as a run goes, how it is read back, what
// a run does when it cannot be written, and how an interrupted run is
// finished from it.
#include "EngineFixture.h"

#include "common/Log.h"
#include "common/NError.h"
#include "support/ErrorText.h"
#include "support/LogText.h"
#include "params/UpdaterParams.h"
#include "support/ScriptedUserInterface.h"
#include "updater/engine/Journal.h"
#include "updater/engine/JournalRecovery.h"
#include "updater/engine/UpdateFromShare.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

using enginetest::FixedTime;
using enginetest::TTree;
using platform::FileOp;

namespace {

// Asks for the journal by the path the engine itself derives from the folder, so the tests hold no
// path of their own that could drift from it.
bool JournalExists(const QString &programFolder)
{
    return platform::FileSystem::FileExists(TUpdateJournal::FileFor(programFolder));
}

// Replaces the whole content of the file. The ASSERT ends this helper alone: gtest marks the test
// as failed, but the caller goes on after a failed open. The bytes reach the file when the QFile
// goes out of scope, so the caller can read them back at once.
void WriteRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(platform::FileSystem::NativePath(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// gtest builds a new fixture object for each test, so each gets its own program tree. The
// transaction and its folder setting are static and outlive the object, hence the reset in
// TearDown.
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitLog();
        // GlobalInitInstance takes no folder argument, so the folder has to be set before a test
        // starts a run.
        TUpdaterTransaction::SetProgramFolder(program.Path());
    }
    void TearDown() override
    {
        // A test can end in the middle of a run, and the instance would then reach the next test.
        // Tests that freed it themselves make this a second call, so freeing with no instance has
        // to be harmless.
        TUpdaterTransaction::GlobalFreeInstance();
        TUpdaterTransaction::SetProgramFolder(QString());
    }

    // Worked out anew at each call and in the native form, because the tests hand it straight to
    // QFile and QFileInfo.
    QString JournalFile() const { return platform::FileSystem::NativePath(TUpdateJournal::FileFor(program.Path())); }

    // Records two changes in the running transaction, the old file as name.~del and then the new
    // content as name.~new, so a run has to be open. Counts of changes in the tests build on this
    // pair.
    void Stage(const QString &name, const QByteArray &oldContent, const QByteArray &newContent)
    {
        enginetest::Stage(program, name, oldContent, newContent);
    }

    // Stands for the installed program's folder. The journal lies elsewhere, which is why a
    // snapshot of this tree can be compared without filtering it out.
    TTree program;
};

} // namespace

TEST_F(JournalTest, FileFollowsTheRunAndGoesWithIt)
{
    TUpdaterTransaction::GlobalInitInstance();
    ASSERT_TRUE(JournalExists(program.Path()));
    // In Qt's permission bits 0x0070 is the group and 0x0007 is everyone else, so a zero result
    // means that neither can read, write or execute. The owner's bits are left out of the
    // comparison.
    EXPECT_EQ(QFile::permissions(JournalFile()) & 0x0077, 0) << "readable by the user alone";
    // b.dll goes first on purpose: the order of recording then differs from the order of the
    // names, and the checks below can tell the two apart.
    Stage("b.dll", "old b", "new b");
    Stage("a.dll", "old a", "new a");

    // The changes are written when the commit starts, not one by one.
    auto journal = TUpdateJournal::Read(JournalFile());
    // Reads from the disk while the transaction still has the journal in use, so it shows what a
    // crash at this moment would leave: the header and no changes.
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->ProgramFolder, program.Path());
    EXPECT_EQ(journal->Phase, TJournalPhase::Recording);
    EXPECT_TRUE(journal->Changes.isEmpty());

    TUpdaterTransaction::GlobalCommitChanges();
    journal = TUpdateJournal::Read(JournalFile());
    ASSERT_TRUE(journal);
    // The commit ends with the phase Done but leaves the file in place; freeing the instance below
    // is what removes it.
    EXPECT_EQ(journal->Phase, TJournalPhase::Done);
    // Two files with two changes each: b.dll.~del, b.dll.~new, a.dll.~del, a.dll.~new.
    ASSERT_EQ(journal->Changes.size(), 4);
    EXPECT_EQ(journal->Changes[0].FileName, program.Path("b.dll.~del")); // in recording order
    EXPECT_EQ(journal->Changes[3].Action, actCopy);
    // The moves come as a.dll, b.dll although b.dll was recorded first, so Moved must not be
    // matched to Changes by index.
    EXPECT_EQ(journal->Moved, QStringList({program.Path("a.dll"), program.Path("b.dll")}));

    TUpdaterTransaction::GlobalFreeInstance();
    EXPECT_FALSE(JournalExists(program.Path()));
    EXPECT_EQ(program.Snapshot(), (QMap<QString, QByteArray>{{"a.dll", "new a"}, {"b.dll", "new b"}}));
}

TEST_F(JournalTest, EveryWayOfWritingTheFolderNamesOneJournal)
{
    const QString native = program.Path("Sub");
    QDir().mkpath(native);
    // Differs from the native path in three ways at once: the Windows form, the case of SUB
    // against Sub, and the backslash at the end. If one of them changed the journal's name, a run
    // started with the other spelling would miss an interrupted one.
    QString windows = platform::FileSystem::WindowsPath(program.Path("SUB")) + QLatin1Char('\\');
    EXPECT_EQ(TUpdateJournal::FileFor(native), TUpdateJournal::FileFor(windows));
    EXPECT_EQ(TUpdateJournal::FileFor(native + "/"), TUpdateJournal::FileFor(native));
    // The parent folder is a different installation and needs a journal of its own, so the match
    // must not be loosened to a common beginning.
    EXPECT_NE(TUpdateJournal::FileFor(native), TUpdateJournal::FileFor(program.Path()));
}

TEST_F(JournalTest, ReadingStopsAtTheLastCompleteRecord)
{
    const QString file = JournalFile();
    // Holds what a format of one record per line can trip over: letters outside ASCII, a space, a
    // percent sign and a line break. Written as it is, the line break would split the record in
    // two.
    const QString odd = QString::fromUtf8("/папка/50% of\nit.dll.~new");
    {
        // The inner scope destroys the writer before the test appends to the file by hand. No
        // Finish is called, so the journal stays as an interrupted run leaves it, in the deletion
        // phase.
        auto journal = TUpdateJournal::Start(program.Path());
        journal->RecordChange(odd, actCopy);
        journal->RecordChange("/x.dll.~del", actDelete);
        journal->BeginCommit({});
        journal->RecordMove("/x.dll");
        journal->BeginDeletion();
    }
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::Append));
    raw.write("DONE"); // cut off before its line break
    raw.close();

    auto journal = TUpdateJournal::Read(file);
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->Changes.size(), 2);
    EXPECT_EQ(journal->Changes[0].FileName, odd);
    // Had the cut-off DONE been taken for a record, the phase would be Done here and a recovery
    // would skip the deletion still owed.
    EXPECT_EQ(journal->Phase, TJournalPhase::Deletion);
    EXPECT_EQ(journal->Moved, QStringList({"/x.dll"}));

    // Nothing after a line this program does not write is believed.
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // readLine keeps the line break, so the text appended below starts on a line of its own after
    // a genuine header.
    const QByteArray header = raw.readLine();
    raw.close();
    // The DONE here is complete, unlike the one above, and is still ignored because GARBAGE comes
    // before it. The phase stays at COMMIT, the last record before the bad line.
    WriteRaw(file, header + "COMMIT\nGARBAGE\nDONE\n");
    EXPECT_EQ(TUpdateJournal::Read(file)->Phase, TJournalPhase::Commit);

    WriteRaw(file, "not a journal\n");
    // A file with a wrong header and a file that does not exist give the same empty result, so
    // callers have one case to handle. A journal that is merely cut short still gives a result.
    EXPECT_FALSE(TUpdateJournal::Read(file));
    EXPECT_FALSE(TUpdateJournal::Read(file + ".missing"));
}

TEST_F(JournalTest, RunThatCannotWriteItsJournalTouchesNothingOrRollsBack)
{
    // The parameters are shared by the whole process and an earlier test may have created them
    // already.
    if (!TUpdaterParams::Assigned())
        TUpdaterParams::Init();
    // The mask *.exe takes in a.exe, b.exe and c.exe. The list is put back at the end of the test
    // because later tests share it.
    UpdaterParams().SetResData(QStringLiteral("<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM>"
                                              "<ITEM PATH='*.exe'/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>"));
    TTree share;
    share.Write("servintf.dll", "library");
    share.Write("a.exe", "new a", FixedTime(10));
    share.Write("b.exe", "new b", FixedTime(10));
    share.Write("c.exe", "new c", FixedTime(10));
    program.Write("a.exe", "old a");
    program.Write("b.exe", "old b");
    // c.exe is in the share but not here, so a failed run that let it through would show up as an
    // extra file and not just as changed content.
    const auto before = program.Snapshot();

    struct Case {
        const char *name;
        // Counted from 1, and the writes after the n-th fail as well. With 4, three writes to the
        // journal succeed first.
        int failAtWrite;        // the n-th write to the journal or a staged file fails
        const char *pathPart;
        // The beginning of the expected message. What follows it in the journal cases is left
        // open.
        QString message;
    };
    const Case cases[] = {
        {"journal cannot be created", 1, "/Journal/", "Не удалось записать журнал обновления: "},
        {"journal full in the middle of the run", 4, "/Journal/", "Не удалось записать журнал обновления: "},
        // The file is named, with the system's reason.
        {"staged copies cannot be forced to the disk", 1, ".~new",
         "Не удалось записать на диск файлы обновления: " + program.Path("a.exe.~new") + ". " + std::strerror(EACCES)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int writes = 0;
        // The order of the conditions matters: the counter moves on writes whose path matches and
        // on nothing else, so other writes do not shift n. Because of >= the fault lasts, as a
        // full disk would, and the rollback has to manage without writing its journal either.
        TFaultScope fault([&](FileOp op, const QString &path) {
            return op == FileOp::Write && path.contains(QLatin1String(c.pathPart)) && ++writes >= c.failAtWrite;
        });
        auto engine = std::make_shared<TUpdateFromShare>(share.Path(), false, program.Path());
        // Replaces the engine's wait by an empty function, so that the failing runs do not slow
        // the test down.
        engine->SetWaitProc([](int) {});
        const QString message = messageOf<ENError>([&] { engine->UpdateFiles({"CLIENT"}); });
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        EXPECT_TRUE(LogText().contains("ENError: " + c.message));
        QMap<QString, QByteArray> installed = program.Snapshot();
        // Staged copies that remain are tolerated here. The claim is about the installed files,
        // which must be the same by name and content.
        installed.removeIf([](auto it) { return it.key().endsWith(".~new"); });
        EXPECT_EQ(installed, before);
        // A failed run has to release the instance itself; the next case in this loop starts a new
        // run without any cleaning up in between.
        EXPECT_EQ(TUpdaterTransaction::Instance(), nullptr);
        EXPECT_FALSE(JournalExists(program.Path()));
    }
    UpdaterParams().SetResData(DefaultResourceList());
}

TEST_F(JournalTest, OldFileThatStaysIsRemovedByALaterRun)
{
    // Captured by reference, so the test can lift the refusal halfway while the fault scope stays
    // in place.
    bool refused = true;
    TFaultScope fault([&refused](FileOp op, const QString &path) {
        // Refusing the attribute change is enough to keep the old file from being deleted. Only
        // b.dll.~del is hit, so a.dll shows the normal course beside it.
        return refused && op == FileOp::SetAttr && path.endsWith(QStringLiteral("b.dll.~del"));
    });
    TUpdaterTransaction::GlobalInitInstance();
    Stage("a.dll", "old a", "new a");
    Stage("b.dll", "old b", "new b");
    // Does not raise although an old file stays: the new files are in place by then, and a
    // leftover is no reason to take the update back.
    TUpdaterTransaction::GlobalCommitChanges();
    TUpdaterTransaction::GlobalFreeInstance();
    const QMap<QString, QByteArray> updated = {{"a.dll", "new a"}, {"b.dll", "new b"}};
    // The journal stays for the old file alone.
    auto journal = TUpdateJournal::Read(JournalFile());
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->Phase, TJournalPhase::Done);
    // a.dll.~del is missing from the list because its deletion worked. Freeing the instance keeps
    // the journal as long as this list has an entry.
    EXPECT_EQ(journal->Leftovers, QStringList({program.Path("b.dll.~del")}));

    // Still refused at the next start: the next run inherits it, and its
    // commit removes it.
    TUpdaterTransaction::GlobalInitInstance();
    EXPECT_EQ(TUpdaterTransaction::Instance()->Leftovers(), QStringList({program.Path("b.dll.~del")}));
    // Lifted after the run has started, so the removal checked below is the work of the commit and
    // not of the recovery at the start.
    refused = false;
    TUpdaterTransaction::GlobalCommitChanges();
    TUpdaterTransaction::GlobalFreeInstance();
    EXPECT_EQ(program.Snapshot(), updated);
    EXPECT_FALSE(JournalExists(program.Path()));

    // The same through the recovery at start-up, once the file can go.
    program.Write("b.dll.~del", "old b");
    {
        // Builds by hand what the first half of the test ended with: a finished journal that still
        // names one old file.
        auto kept = TUpdateJournal::Start(program.Path());
        kept->RecordLeftovers({program.Path("b.dll.~del")});
        kept->Finish();
    }
    // The run itself was finished, so the result is Discarded. Removing a leftover does not turn
    // it into Completed.
    EXPECT_EQ(RecoverInterruptedRun(program.Path()), TRecoveryResult::Discarded);
    EXPECT_EQ(program.Snapshot(), updated);
    EXPECT_FALSE(JournalExists(program.Path()));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Old files left by an earlier update removed: 1")));
}

// A new journal replaces the old one whole or not at all: the old one
// with its leftovers stays when the new one cannot be written after its
// file was made (cut short there, the old file was once truncated first and
// its leftovers lost), and the new one holds its leftovers from the start.
TEST_F(JournalTest, NewJournalReplacesTheOldOneInOneStep)
{
    const QStringList leftovers = {program.Path("a.dll.~del"), program.Path("sub/b.dll.~del")};
    {
        auto old = TUpdateJournal::Start(program.Path());
        old->RecordLeftovers(leftovers);
        // Ends the writing but leaves the file on disk, in contrast to Remove.
        old->Close();
    }
    {
        int writes = 0;
        TFaultScope fault([&writes](FileOp op, const QString &path) {
            // Fails the second write and no other. The first one makes the file, so the error
            // falls between its creation and its content, the moment at which an old journal could
            // be lost.
            return op == FileOp::Write && path.contains(QLatin1String("/Journal/")) && ++writes == 2;
        });
        EXPECT_TRUE(messageOf<ENError>([&] { TUpdateJournal::Start(program.Path()); })
                        .startsWith(QStringLiteral("Не удалось записать журнал обновления: ")));
        EXPECT_EQ(writes, 2) << "the write after the file's creation";
    }
    const auto kept = TUpdateJournal::Read(JournalFile());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Leftovers, leftovers);
    const QString name = QFileInfo(JournalFile()).fileName();
    // The pattern with the star also finds files whose names merely begin with the journal's name,
    // so a temporary one of that kind would show up here.
    EXPECT_EQ(QDir(QFileInfo(JournalFile()).path()).entryList({name + "*"}, QDir::Files), QStringList({name}))
        << "nothing of the failed one is left beside it";

    // Passes just the second of the two leftovers. Reading back exactly that one shows that the
    // new journal replaces the old list and does not add to it, and that the leftovers need no
    // separate RecordLeftovers call.
    TUpdateJournal::Start(program.Path(), leftovers.mid(1))->Close();
    const auto written = TUpdateJournal::Read(JournalFile());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->Leftovers, leftovers.mid(1));
}

TEST_F(JournalTest, InterruptedRunsAreFinishedByTheirPhase)
{
    // Disk states that a crash leaves, each with what its journal holds: the
    // run moved a.dll aside, staged its new content and moved gone.dll aside.
    enum TRecords { MovedAsideOnly, Recorded, Committing, MovedA, RollingBack, Deleting, Done };
    struct Case {
        const char *name;
        TRecords records;
        QMap<QString, QByteArray> disk; // besides the journal
        TRecoveryResult result;
        // Chooses between the two possible ends: the new a.dll alone, or the old a.dll together
        // with gone.dll.
        bool expectNew;
    };
    // The disk may be a step ahead of the journal or behind it, so recovery has to look at both.
    // In the first case a.dll.~new has no record and holds just "ne", yet it has to go; in the
    // third a.dll is already new although no move is recorded, and the old content must replace
    // it.
    const Case cases[] = {
        {"recording: a staged copy cut short before its record", MovedAsideOnly,
         {{"a.dll.~del", "old a"}, {"a.dll.~new", "ne"}, {"gone.dll", "retired"}}, TRecoveryResult::RolledBack, false},
        {"recording: gone.dll moved aside before its record", Recorded,
         {{"a.dll.~del", "old a"}, {"a.dll.~new", "new a"}, {"gone.dll.~del", "retired"}}, TRecoveryResult::RolledBack,
         false},
        {"commit: a.dll moved into place, its record lost", Committing,
         {{"a.dll", "new a"}, {"a.dll.~del", "old a"}, {"gone.dll.~del", "retired"}}, TRecoveryResult::RolledBack, false},
        {"rollback cut short between its two renames", RollingBack,
         {{"a.dll.~new", "new a"}, {"a.dll.~del", "old a"}, {"gone.dll", "retired"}}, TRecoveryResult::RolledBack, false},
        {"recovery cut short after it had removed the staged copies", RollingBack,
         {{"a.dll", "old a"}, {"gone.dll", "retired"}}, TRecoveryResult::RolledBack, false},
        {"deletion: the old files go", Deleting, {{"a.dll", "new a"}, {"gone.dll.~del", "retired"}},
         TRecoveryResult::Completed, true},
        {"done: nothing left to do", Done, {{"a.dll", "new a"}}, TRecoveryResult::Discarded, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTree tree;
        for (auto it = c.disk.begin(); it != c.disk.end(); ++it)
            tree.Write(it.key(), it.value());
        {
            // The journal is destroyed at the end of this scope without being removed, which
            // leaves it on disk for the recovery below.
            auto journal = TUpdateJournal::Start(tree.Path());
            journal->RecordChange(tree.Path("a.dll.~del"), actDelete);
            if (c.records >= Recorded) {
                journal->RecordChange(tree.Path("a.dll.~new"), actCopy);
                journal->RecordChange(tree.Path("gone.dll.~del"), actDelete);
            }
            if (c.records >= Committing)
                journal->BeginCommit({});
            if (c.records >= MovedA)
                journal->RecordMove(tree.Path("a.dll"));
            // Compared with == and not >=, since Deleting and Done have higher values but follow a
            // commit that succeeded.
            if (c.records == RollingBack)
                journal->BeginRollback();
            if (c.records >= Deleting)
                journal->BeginDeletion();
            if (c.records == Done)
                journal->Finish();
        }
        // The log grows over all cases. Without this mark the pattern and the count below would
        // pick up lines from earlier ones.
        const qsizetype logged = LogText().size();
        EXPECT_EQ(RecoverInterruptedRun(tree.Path()), c.result);
        // The summary counts the staged copies that the lines before it name.
        const QString lines = LogText().mid(logged);
        const QRegularExpressionMatch summary = QRegularExpression(" (\\d+) staged copies removed").match(lines);
        if (c.result == TRecoveryResult::RolledBack) {
            // The summary is expected even when there was nothing to remove: the case whose staged
            // copies are already gone has to log 0, which matches no "Staged copy removed" lines.
            ASSERT_TRUE(summary.hasMatch()) << lines.toStdString();
            EXPECT_EQ(summary.captured(1).toInt(), lines.count("Staged copy removed: ")) << lines.toStdString();
        }
        EXPECT_EQ(tree.Snapshot(), c.expectNew ? (QMap<QString, QByteArray>{{"a.dll", "new a"}})
                                               : (QMap<QString, QByteArray>{{"a.dll", "old a"}, {"gone.dll", "retired"}}));
        EXPECT_FALSE(JournalExists(tree.Path()));
        // A second recovery finds nothing, so calling it at every start does no harm.
        EXPECT_EQ(RecoverInterruptedRun(tree.Path()), TRecoveryResult::NothingFound);
    }
    EXPECT_TRUE(LogText().contains("Interrupted update found: "));
}

TEST_F(JournalTest, RecordsOfALargeRunGoOutInPiecesAndReadBackWhole)
{
    // Some 2.5 MB of records: before the commit, all but the last piece are
    // in the file already, and the journal reads back every record in order.
    auto journal = TUpdateJournal::Start(program.Path());
    // The 200 letters make each record long, so that 10000 of them go well past the size checked
    // below. No such files exist; recording a change does not need them.
    const QString stem = program.Path(QStringLiteral("data/") + QString(200, QLatin1Char('n')));
    const int count = 10000;
    for (int i = 0; i < count; ++i)
        journal->RecordChange(stem + QString::number(i) + QStringLiteral(".dll.~new"), actCopy);
    // 2 << 20 is 2097152 bytes, about 210 for each record. It is checked before BeginCommit,
    // because after it the whole journal would be in the file anyway. A few records, as in the
    // first test, stay in memory until then.
    EXPECT_GT(QFileInfo(JournalFile()).size(), 2 << 20);
    journal->BeginCommit({});
    const auto read = TUpdateJournal::Read(JournalFile());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Phase, TJournalPhase::Commit);
    // The full count shows that no record was lost or doubled where one piece ends and the next
    // begins.
    ASSERT_EQ(read->Changes.size(), count);
    EXPECT_EQ(read->Changes.first().FileName, stem + QStringLiteral("0.dll.~new"));
    EXPECT_EQ(read->Changes.last().FileName, stem + QString::number(count - 1) + QStringLiteral(".dll.~new"));
}

TEST_F(JournalTest, InterruptedExchangesAreToldApartByTheStagedCopysInode)
{
    // a.dll is replaced: its staged copy's inode is on record with the start
    // of the commit. What a crash leaves, where the file system exchanges
    // names and where the commit moved the old file aside first.
    enum TState { Staged, Exchanged, MovedAside, MovedAsideAndIn, OldFileRemoved };
    struct Case {
        const char *name;
        TState state;
        bool deleting; // the journal had reached the deletion phase
        TRecoveryResult result;
    };
    const Case cases[] = {
        {"commit: not exchanged yet", Staged, false, TRecoveryResult::RolledBack},
        {"commit: exchanged", Exchanged, false, TRecoveryResult::RolledBack},
        {"commit without the exchange: old file moved aside", MovedAside, false, TRecoveryResult::RolledBack},
        {"commit without the exchange: new file in place", MovedAsideAndIn, false, TRecoveryResult::RolledBack},
        {"deletion: the old file under the staged copy's name goes", Exchanged, true, TRecoveryResult::Completed},
        {"deletion: the old file moved aside goes", MovedAsideAndIn, true, TRecoveryResult::Completed},
        {"deletion: the old file already gone", OldFileRemoved, true, TRecoveryResult::Completed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTree tree;
        tree.Write("a.dll", "old a");
        tree.Write("a.dll.~new", "new a");
        // Taken before any exchange. An inode belongs to the file and not to its name, so
        // afterwards it shows which of the two names the new content is under.
        const quint64 inode = InodeOf(tree.Path("a.dll.~new"));
        // Zero would mean that no inode was found, and the cases below could not be told apart.
        ASSERT_NE(inode, 0u);
        {
            auto journal = TUpdateJournal::Start(tree.Path());
            // No change is recorded for a.dll.~del, though two of the states move the old file
            // there. Recovery has to find it without a record.
            journal->RecordChange(tree.Path("a.dll.~new"), actCopy);
            journal->RecordExchange(tree.Path("a.dll.~new"), inode);
            journal->BeginCommit({tree.Path("a.dll.~new")});
            if (c.deleting)
                journal->BeginDeletion();
        }
        namespace fs = platform::FileSystem;
        switch (c.state) {
        case Staged:
            break;
        case Exchanged:
            // Needs a file system that can exchange two names; on one that cannot, the test fails
            // here.
            ASSERT_EQ(fs::ExchangeNames(tree.Path("a.dll.~new"), tree.Path("a.dll")), fs::TExchangeResult::Exchanged);
            break;
        case MovedAside:
            ASSERT_TRUE(fs::RenameNoReplace(tree.Path("a.dll"), tree.Path("a.dll.~del")));
            break;
        case MovedAsideAndIn:
            // The old file has to leave first, because RenameNoReplace does not overwrite and the
            // second rename needs the name a.dll free.
            ASSERT_TRUE(fs::RenameNoReplace(tree.Path("a.dll"), tree.Path("a.dll.~del")));
            ASSERT_TRUE(fs::RenameNoReplace(tree.Path("a.dll.~new"), tree.Path("a.dll")));
            break;
        case OldFileRemoved:
            ASSERT_EQ(fs::ExchangeNames(tree.Path("a.dll.~new"), tree.Path("a.dll")), fs::TExchangeResult::Exchanged);
            // After the exchange this name belongs to the old file, so the line deletes old
            // content. Recovery then has to accept its absence as work already done.
            ASSERT_TRUE(fs::DeleteFile(tree.Path("a.dll.~new")));
            break;
        }
        EXPECT_EQ(RecoverInterruptedRun(tree.Path()), c.result);
        EXPECT_EQ(tree.Snapshot(), (QMap<QString, QByteArray>{{"a.dll", c.deleting ? "new a" : "old a"}}));
        EXPECT_FALSE(JournalExists(tree.Path()));
    }
}

TEST_F(JournalTest, FileThatBecameAFolderComesBackAfterACrashInAnyPhase)
{
    // The run moved the file help aside and staged a copy in the folder it
    // made in its place. Killed while staging, nothing but the header is on
    // disk; killed in the commit, the records are, and the copy may be in place.
    // An earlier commit left old.~del where the folder old/ is now: that old
    // file is no part of this run and goes, it never comes back.
    for (const bool committing : {false, true}) {
        SCOPED_TRACE(committing ? "commit" : "staging, no records");
        TTree tree;
        tree.Write("help.~del", "old help file");
        // In the commit case the page is already under its final name, with no move on record.
        // Recovery has to remove it all the same, or the folder help would keep the file help from
        // coming back.
        tree.Write(committing ? "help/a.htm" : "help/a.htm.~new", "help page");
        tree.Write("old.~del", "replaced by a folder long ago");
        tree.Write("old/b.htm.~new", "being staged");
        {
            auto journal = TUpdateJournal::Start(tree.Path());
            // This entry is what separates two files that look alike: old.~del and help.~del both
            // have a folder in their place, but help.~del is not listed and therefore comes back.
            journal->RecordLeftovers({tree.Path("old.~del")});
            if (committing) {
                journal->RecordChange(tree.Path("help.~del"), actDelete);
                journal->RecordChange(tree.Path("help/a.htm.~new"), actCopy);
                journal->BeginCommit({});
            }
        }
        EXPECT_EQ(RecoverInterruptedRun(tree.Path()), TRecoveryResult::RolledBack);
        // The name help is a file again, which is possible only once the folder of that name is
        // gone.
        EXPECT_EQ(tree.Snapshot(), (QMap<QString, QByteArray>{{"help", "old help file"}}));
    }
}

TEST_F(JournalTest, LeftoverMovedAsideAgainByTheCrashedRunComesBack)
{
    // An earlier commit left lib.dll.~del. The next run removed it to move
    // lib.dll aside under that name and was killed before its records were
    // written: the journal still calls lib.dll.~del a leftover, but it is the
    // installed file now.
    program.Write("lib.dll.~del", "installed lib");
    program.Write("lib.dll.~new", "being staged");
    {
        auto journal = TUpdateJournal::Start(program.Path());
        // The list alone must not decide. In the test before this one a folder stands where the
        // leftover's file was, and the leftover is deleted; here nothing stands at lib.dll, so
        // deleting lib.dll.~del would lose the last copy.
        journal->RecordLeftovers({program.Path("lib.dll.~del")});
    }
    EXPECT_EQ(RecoverInterruptedRun(program.Path()), TRecoveryResult::RolledBack);
    EXPECT_EQ(program.Snapshot(), (QMap<QString, QByteArray>{{"lib.dll", "installed lib"}}));
}

TEST_F(JournalTest, NewRunFinishesAnInterruptedOneFirst)
{
    program.Write("a.dll.~del", "old a");
    program.Write("a.dll.~new", "new a");
    {
        auto journal = TUpdateJournal::Start(program.Path());
        // The staged copy is on disk without a record, as when a run is killed between writing the
        // copy and noting it.
        journal->RecordChange(program.Path("a.dll.~del"), actDelete);
    }
    // Starting the new run is the only call made here, so the rollback checked below has to happen
    // inside it.
    TUpdaterTransaction::GlobalInitInstance();
    EXPECT_EQ(program.Snapshot(), (QMap<QString, QByteArray>{{"a.dll", "old a"}}));
    auto journal = TUpdateJournal::Read(JournalFile());
    ASSERT_TRUE(journal);
    // The old journal and the new one share one path. An empty list shows that the old record was
    // not carried over.
    EXPECT_TRUE(journal->Changes.isEmpty()); // the new run's own
}

TEST_F(JournalTest, JournalOfAnotherFolderIsSetAsideUntouched)
{
    // A journal copied here from another client's folder: acting on it would
    // roll that client back, or walk this folder for another run's files.
    TTree other;
    other.Write("a.dll.~del", "old a");
    other.Write("a.dll.~new", "new a");
    program.Write("b.dll", "installed b");
    program.Write("b.dll.~new", "a staged copy of this folder");
    const QString file = JournalFile();
    {
        // A real journal whose header names the other folder. Copied to this folder's journal
        // path, it sits in the right place with the wrong content.
        auto journal = TUpdateJournal::Start(other.Path());
        journal->RecordChange(other.Path("a.dll.~del"), actDelete);
        journal->RecordChange(other.Path("a.dll.~new"), actCopy);
        // QFile::copy does not overwrite, so the target has to be free. The result is not checked
        // because there may be nothing to remove.
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(platform::FileSystem::NativePath(journal->FileName()), file));
        // Removes the other folder's own journal after the copy is made, which leaves the copy as
        // the only one in play.
        journal->Remove();
    }
    const auto otherBefore = other.Snapshot();
    const auto programBefore = program.Snapshot();

    EXPECT_EQ(RecoverInterruptedRun(program.Path()), TRecoveryResult::SetAside);
    EXPECT_EQ(other.Snapshot(), otherBefore);
    // b.dll.~new is still there: a rollback would have removed it as a staged copy, so this shows
    // that none ran here.
    EXPECT_EQ(program.Snapshot(), programBefore);
    EXPECT_FALSE(QFile::exists(file));
    // Kept under another name and not deleted, so its content can still be looked at, while the
    // next start no longer finds it.
    EXPECT_TRUE(QFile::exists(file + ".rejected"));
    EXPECT_TRUE(LogText().contains("Update journal of another folder set aside: "));
    EXPECT_EQ(RecoverInterruptedRun(program.Path()), TRecoveryResult::NothingFound);
    // The journal is not inside the program tree, so the test has to clear this file away itself.
    QFile::remove(file + ".rejected");
}

TEST_F(JournalTest, RecoveryNeverActsOnANameOutsideItsFolder)
{
    // Each phase acts on its own names: a rollback restores and removes, a
    // completion deletes, and leftovers are deleted in any phase.
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "deletion" : "rollback");
        TTree tree, outside;
        tree.Write("a.dll.~del", "old a");
        tree.Write(deleting ? "a.dll" : "a.dll.~new", "new a");
        outside.Write("x.dll.~del", "not ours");
        outside.Write("x.dll.~new", "not ours either");
        outside.Write("y.dll.~del", "nor this");
        tree.Write("b.dll", "what b.dll is");
        tree.Write("b.dll.~new", "named by a record of the wrong kind");
        {
            auto journal = TUpdateJournal::Start(tree.Path());
            journal->RecordChange(tree.Path("a.dll.~del"), actDelete);
            journal->RecordChange(tree.Path("a.dll.~new"), actCopy);
            journal->RecordChange(outside.Path("x.dll.~del"), actDelete);
            journal->RecordChange(outside.Path("x.dll.~new"), actCopy);
            // Starts with the tree's own path but leads out of it: sub/.. is the tree, the next ..
            // its parent, and from there the path enters the other tree. Comparing the beginning
            // of the text would let it pass, so the path has to be resolved first.
            journal->RecordChange(tree.Path("sub/../../") + QFileInfo(outside.Path()).fileName() + "/x.dll.~del", actDelete);
            // A staged copy recorded as a deletion. The completion must not delete it on the word
            // of this record, as the kind of record does not fit the name.
            journal->RecordChange(tree.Path("b.dll.~new"), actDelete);
            journal->RecordLeftovers({outside.Path("y.dll.~del")});
            if (deleting) {
                journal->BeginCommit({});
                journal->RecordMove(tree.Path("a.dll"));
                journal->RecordMove(outside.Path("x.dll"));
                journal->BeginDeletion();
            }
        }
        const auto outsideBefore = outside.Snapshot();
        EXPECT_EQ(RecoverInterruptedRun(tree.Path()), deleting ? TRecoveryResult::Completed : TRecoveryResult::RolledBack);
        EXPECT_EQ(outside.Snapshot(), outsideBefore);
        QMap<QString, QByteArray> expected = {{"a.dll", deleting ? "new a" : "old a"}, {"b.dll", "what b.dll is"}};
        // The completion leaves the wrongly recorded file alone. The rollback removes it, since
        // there it is a staged copy like any other.
        if (deleting)
            expected.insert("b.dll.~new", "named by a record of the wrong kind");
        EXPECT_EQ(tree.Snapshot(), expected);
    }
    EXPECT_TRUE(LogText().contains("Journal entry outside the program folder ignored: "));
}

TEST_F(JournalTest, RollbackThatCannotRestoreKeepsItsJournalUntilAStartFinishesIt)
{
    bool refused = true;
    TFaultScope fault([&refused](FileOp op, const QString &path) {
        // Refuses the rename that would put b.dll back, and nothing else, so a.dll can still be
        // restored.
        return refused && op == FileOp::Rename && path.endsWith(QStringLiteral("b.dll.~del"));
    });
    const auto run = [this] {
        // GlobalRun encloses the work in a transaction: the error raised at the end of the lambda
        // leads to the rollback, and what comes out is the error to check.
        TUpdaterTransaction::GlobalRun([this] {
            Stage("a.dll", "old a", "new a");
            Stage("b.dll", "old b", "new b");
            program.Write("c.dll.~new", "staged, journalled");
            TUpdaterTransaction::GlobalAddChange(program.Path("c.dll.~new"), actCopy);
            LogAndRaise(ENError(QStringLiteral("download failed"), -1));
        });
    };
    const auto failed = raisedBy<EFolderNotRestored>(run);
    ASSERT_TRUE(failed);
    // Names the file that could not be restored, with the system's reason; the error that ended
    // the run comes last, so neither hides the other.
    EXPECT_TRUE(failed->Msg().contains(program.Path("b.dll.~del") + " (" + std::strerror(EACCES) + ")")) << failed->Msg().toStdString();
    EXPECT_TRUE(failed->Msg().endsWith("Текст ошибки: download failed")) << failed->Msg().toStdString();
    EXPECT_TRUE(LogText().contains("Not restored by the rollback, the next start tries again: " + program.Path("b.dll.~del") + ". "
                                   + std::strerror(EACCES)));
    // A file that cannot be restored does not stop the rollback of the others.
    EXPECT_EQ(program.Read("a.dll"), "old a");
    EXPECT_EQ(program.Read("b.dll.~del"), "old b");
    auto journal = TUpdateJournal::Read(JournalFile());
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->Phase, TJournalPhase::Rollback);

    // Still refused: the journal stays, and no new run may begin.
    EXPECT_EQ(RecoverInterruptedRun(program.Path()), TRecoveryResult::NotRestored);
    // Starting a run over a folder that is half restored would mix two runs, so the start itself
    // raises and leaves no instance behind.
    ASSERT_TRUE(raisedBy<EFolderNotRestored>([] { TUpdaterTransaction::GlobalInitInstance(); }));
    EXPECT_EQ(TUpdaterTransaction::Instance(), nullptr);
    journal = TUpdateJournal::Read(JournalFile());
    ASSERT_TRUE(journal);
    // Two changes each for a.dll and b.dll and one for c.dll.~new. The two refused attempts in
    // between must not have dropped any, as a later start still works from them.
    EXPECT_EQ(journal->Changes.size(), 5);

    refused = false;
    EXPECT_EQ(RecoverInterruptedRun(program.Path()), TRecoveryResult::RolledBack);
    EXPECT_EQ(program.Snapshot(), (QMap<QString, QByteArray>{{"a.dll", "old a"}, {"b.dll", "old b"}}));
    EXPECT_FALSE(JournalExists(program.Path()));
}

TEST_F(JournalTest, CrashBeforeTheCommitTakesBackOnlyTheRunsOwnSteps)
{
    // Companions from before the run: an old file whose own file an earlier,
    // finished run removed, and a staged copy outside any mask.
    program.Write("Retired.ocx.~del", "retired");
    program.Write("data/notes.txt.~new", "someone's notes");
    program.Write("Grid.ocx", "grid 1");
    program.Write("Grid.ocx.~del", "grid 0"); // stale, beside its file
    program.Write("Charts.ocx", "charts 1");
    // The run happens in a child so that its memory is really lost. _exit runs no destructors, so
    // neither the transaction nor the tree is cleaned up on the way out, and the parent recovers
    // from the disk alone.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Moved aside and staged, the records still in memory: then killed.
        TUpdaterTransaction::GlobalInitInstance();
        TUpdaterTransaction::GlobalBeginChange(); // as the engines do first
        for (const char *name : {"Grid.ocx", "Charts.ocx"}) {
            const QString file = program.Path(name);
            // QFile::rename fails when the target exists, so the stale Grid.ocx.~del has to go
            // first. For Charts.ocx there is nothing to remove, and that is fine.
            QFile::remove(file + ".~del");
            QFile::rename(file, file + ".~del");
            TUpdaterTransaction::GlobalAddChange(file + ".~del", actDelete);
            program.Write(QString::fromLatin1(name) + ".~new", "new");
        }
        ::_exit(0);
    }
    int status = 0;
    // The recovery must not start before the child is gone, or it would work on a run still in
    // progress.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(RecoverInterruptedRun(program.Path()), TRecoveryResult::RolledBack);
    // Grid.ocx.~del is missing because the run deleted the stale "grid 0" itself before using the
    // name; what came back is "grid 1".
    EXPECT_EQ(program.Snapshot(), (QMap<QString, QByteArray>{{"Retired.ocx.~del", "retired"},
                                                             {"data/notes.txt.~new", "someone's notes"},
                                                             {"Grid.ocx", "grid 1"},
                                                             {"Charts.ocx", "charts 1"}}));
    EXPECT_FALSE(JournalExists(program.Path()));
}

TEST_F(JournalTest, FileWhoseModeBlocksTheCommitsSyncIsNamed)
{
    // The installed file is write-only, a mode its staged copy takes over:
    // a user who is not root cannot open that copy to force it to the disk.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the update as another user";
    const uid_t nobody = 65534;
    if (!TUpdaterParams::Assigned())
        TUpdaterParams::Init();
    UpdaterParams().SetResData(QStringLiteral("<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM>"
                                              "<ITEM PATH='bin\\*.dll'/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>"));
    TTree share, data;
    share.Write("servintf.dll", "library");
    share.Write("bin/c.dll", "new c", FixedTime(10));
    program.Write("bin/c.dll", "old c");
    // The child works as another user and has to write in all three trees, so they are handed over
    // with everything in them.
    for (const TTree *tree : {&share, &program, &data}) {
        QDirIterator it(tree->Path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        ASSERT_EQ(::chown(QFile::encodeName(tree->Path()).constData(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(tree->Path()).constData(), 0755), 0);
        while (it.hasNext())
            ASSERT_EQ(::chown(QFile::encodeName(it.next()).constData(), nobody, nobody), 0);
    }
    // Write-only for its owner. Root could read the file regardless, which is why the update runs
    // in a child that has given up root.
    program.SetMode("bin/c.dll", 0200);
    // The child has its own copy of the memory, so the message it catches comes back through a
    // pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::setenv("XDG_DATA_HOME", QFile::encodeName(data.Path()).constData(), 1);
        // The order is fixed: groups and group id can be changed only while the process is still
        // root, so setuid comes last. Exit code 2 makes the parent's check fail with its own text.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(2);
        // Sent if the update raises nothing, so the comparison in the parent shows that case
        // instead of an empty string.
        QByteArray message = "<nothing raised>";
        try {
            auto engine = std::make_shared<TUpdateFromShare>(share.Path(), false, program.Path());
            engine->SetWaitProc([](int) {});
            engine->UpdateFiles({"CLIENT"});
        } catch (const ENError &e) {
            message = e.Msg().toUtf8();
        } catch (...) {
            message = "<another error>";
        }
        (void)!::write(fds[1], message.constData(), size_t(message.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray message;
    char buffer[4096];
    // Ends when read returns 0, which takes every write end to be closed, including the parent's
    // own just above. Reading comes before waitpid, since a child with more to say than the pipe
    // holds would block and never exit.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become another user";
    EXPECT_EQ(QString::fromUtf8(message), "Не удалось записать на диск файлы обновления: " + program.Path("bin/c.dll.~new") + ". "
                                              + std::strerror(EACCES));
    // The failure came before the file was replaced, so the installed content is the old one.
    EXPECT_EQ(program.Read("bin/c.dll"), "old c");
    UpdaterParams().SetResData(DefaultResourceList());
}

TEST_F(JournalTest, OldFileWhosePlaceAnotherFileTookDoesNotHoldTheJournal)
{
    // No later start could put it back: the rollback ends, and so does its
    // journal.
    const auto run = [this] {
        TUpdaterTransaction::GlobalRun([this] {
            Stage("a.dll", "old a", "new a");
            // Stage has moved a.dll aside, so the name is free and this write takes it before the
            // rollback begins.
            program.Write("a.dll", "written by someone else");
            LogAndRaise(ENError(QStringLiteral("download failed"), -1));
        });
    };
    // The original error comes out unchanged, not EFolderNotRestored as with a refused rename:
    // waiting for another start would not help here.
    EXPECT_EQ(messageOf<ENError>(run), "download failed");
    EXPECT_TRUE(LogText().contains("Old file not restored, something else stands in its place: " + program.Path("a.dll.~del")));
    // The rollback does not overwrite what it did not put there, even though that keeps the old
    // content from returning to its place.
    EXPECT_EQ(program.Read("a.dll"), "written by someone else");
    EXPECT_FALSE(JournalExists(program.Path()));
}
