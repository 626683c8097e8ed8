// The change journal against real files: commit, its failures, rollback.
#include "EngineFixture.h"

#include "common/Log.h"
#include "common/NError.h"
#include "support/ErrorText.h"
#include "support/LogText.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QFile>

using enginetest::TTree;
using platform::FileOp;

namespace {

// The journal is one process-wide instance, so each test creates it before its body and frees it
// afterwards. Otherwise entries of one test could reach the commit of the next.
class UpdaterTransactionTest : public ::testing::Test {
protected:
    void SetUp() override { TUpdaterTransaction::GlobalInitInstance(); }
    void TearDown() override { TUpdaterTransaction::GlobalFreeInstance(); }

    // After this the old content lies under name.~del and the new one under name.~new, as if the
    // installed file had already been moved aside. Both are in the journal, so a test can commit
    // without adding entries itself.
    void Stage(const QString &name, const QByteArray &oldContent, const QByteArray &newContent)
    {
        enginetest::Stage(tree, name, oldContent, newContent);
    }

    TTree tree;
};

} // namespace

TEST_F(UpdaterTransactionTest, JournalIsSortedAndKeepsTheFirstOfEqualNames)
{
    auto *journal = TUpdaterTransaction::Instance();
    ASSERT_NE(journal, nullptr);
    journal->AddChange(QStringLiteral("c.dll.~new"), actCopy);
    journal->AddChange(QStringLiteral("A.DLL.~new"), actCopy);
    journal->AddChange(QStringLiteral("B.dll.~del"), actDelete);
    // The same name again with another action. The first entry wins, which is why changes[0] below
    // still says actCopy and only four of the five additions count.
    journal->AddChange(QStringLiteral("A.DLL.~new"), actDelete);
    // A name that differs only in case is another file here, with its own entry.
    journal->AddChange(QStringLiteral("a.dll.~new"), actCopy);
    // The order ignores case first and uses it only to break ties: A.DLL, a.dll, B.dll, c.dll. A
    // plain comparison of character codes would put B.dll before a.dll.
    const auto changes = journal->Changes();
    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes[0].FileName, QStringLiteral("A.DLL.~new"));
    EXPECT_EQ(changes[0].Action, actCopy);
    EXPECT_EQ(changes[1].FileName, QStringLiteral("a.dll.~new"));
    EXPECT_EQ(changes[2].FileName, QStringLiteral("B.dll.~del"));
    EXPECT_EQ(changes[3].FileName, QStringLiteral("c.dll.~new"));
}

TEST_F(UpdaterTransactionTest, NothingIsRecordedWithoutAnInstance)
{
    // SetUp has already created an instance, so it must go before the calls below can meet none.
    TUpdaterTransaction::GlobalFreeInstance();
    EXPECT_EQ(TUpdaterTransaction::Instance(), nullptr);
    TUpdaterTransaction::GlobalAddChange(QStringLiteral("x.~new"), actCopy);
    TUpdaterTransaction::GlobalInitInstance();
    // The new instance must be empty: the change added while there was none is dropped, not kept
    // for later.
    EXPECT_TRUE(TUpdaterTransaction::Instance()->Changes().isEmpty());
    // Commit and rollback without an instance work on an empty one.
    TUpdaterTransaction::GlobalFreeInstance();
    EXPECT_NO_THROW(TUpdaterTransaction::GlobalCommitChanges());
    EXPECT_NO_THROW(TUpdaterTransaction::GlobalRollbackChanges());
}

TEST_F(UpdaterTransactionTest, CommitMovesStagedFilesInPlaceAndDeletesOldOnes)
{
    Stage("a.dll", "old a", "new a");
    Stage("sub/b.dll", "old b", "new b");
    tree.Write("gone.dll.~del", "removed");
    TUpdaterTransaction::GlobalAddChange(tree.Path("gone.dll.~del"), actDelete);
    // The old file is made read-only before the commit, which must remove it all the same.
    QFile::setPermissions(tree.Path("a.dll.~del"), QFile::ReadOwner); // read-only

    TUpdaterTransaction::GlobalCommitChanges();
    // The snapshot is compared as a whole, so a forgotten .~del or .~new file fails the test just
    // as wrong content does.
    EXPECT_EQ(tree.Snapshot(), (QMap<QString, QByteArray>{{"a.dll", "new a"}, {"sub/b.dll", "new b"}}));
}

TEST_F(UpdaterTransactionTest, ThirdOfFiveRenamesFailsAndRollbackRestoresAll)
{
    InitLog();
    const QStringList names = {"f1.dll", "f2.dll", "f3.dll", "f4.dll", "f5.dll"};
    for (const QString &name : names)
        Stage(name, "old " + name.toUtf8(), "new " + name.toUtf8());
    // What rollback must produce: each old file under its own name, each new one back under .~new,
    // and no .~del left.
    QMap<QString, QByteArray> restored;
    for (const QString &name : names) {
        restored.insert(name, "old " + name.toUtf8());
        restored.insert(name + ".~new", "new " + name.toUtf8());
    }

    {
        // The journal is sorted, so f1 and f2 are renamed before f3 fails, and f4 and f5 are not
        // reached. The fault ends with this block, so the rollback further down runs on a working
        // file system.
        TFaultScope fault([](FileOp op, const QString &path) {
            return op == FileOp::Rename && path.endsWith(QStringLiteral("f3.dll.~new"));
        });
        const auto failed = raisedBy<ENError>([] { TUpdaterTransaction::GlobalCommitChanges(); });
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->Code(), -1);
        EXPECT_EQ(failed->Msg(), QStringLiteral("Не удалось скопировать файл: ") + tree.Path("f3.dll"));
        // Committed changes are listed under their final names, without the .~new suffix, and only
        // for the renames that succeeded.
        EXPECT_EQ(TUpdaterTransaction::Instance()->CommitedChanges(),
                  QStringList({tree.Path("f1.dll"), tree.Path("f2.dll")}));
        // Nothing was deleted: the old files are all still there.
        EXPECT_TRUE(tree.Exists("f1.dll.~del"));
        // Old files are deleted only after the last rename has succeeded. Deleting each one right
        // after its rename would leave rollback nothing to restore f1 and f2 from.
        EXPECT_TRUE(tree.Exists("f5.dll.~del"));
    }
    EXPECT_TRUE(LogText().contains(QStringLiteral("ENError: Не удалось скопировать файл: ") + tree.Path("f3.dll")));

    TUpdaterTransaction::GlobalRollbackChanges();
    EXPECT_EQ(tree.Snapshot(), restored);
}

// An installed file stays in place until the commit exchanges it with its
// staged copy; where the file system cannot exchange names (the seam's
// answer here), the commit moves it aside first. Either way a failure
// halfway rolls back to the old files, and a commit that gets through
// leaves the new ones alone.
class ExchangeCommitTest : public UpdaterTransactionTest, public ::testing::WithParamInterface<bool> {
protected:
    // Only the staged copies are recorded, with no .~del entries, so the commit itself has to deal
    // with the installed files. new.dll has no installed version and covers the plain rename.
    void Record()
    {
        TUpdaterTransaction::GlobalInitInstance();
        for (const char *name : {"a.dll", "b.dll", "c.dll", "new.dll"})
            TUpdaterTransaction::GlobalAddChange(tree.Path(QString::fromLatin1(name) + ".~new"), actCopy);
    }
    // Refuses the exchange for every path when the parameter is false, and nothing when it is
    // true.
    bool Refused(FileOp op) const { return !GetParam() && op == FileOp::Exchange; }
};

TEST_P(ExchangeCommitTest, InstalledFilesAreReplacedInPlaceOrAllComeBack)
{
    InitLog();
    // The log may already hold lines of earlier tests. Remembering its size lets the last check
    // look only at what this test wrote.
    const qsizetype logged = LogText().size();
    QMap<QString, QByteArray> before, after;
    for (const char *name : {"a.dll", "b.dll", "c.dll"}) {
        tree.Write(name, QByteArray("old ") + name);
        before.insert(name, QByteArray("old ") + name);
    }
    for (const char *name : {"a.dll", "b.dll", "c.dll", "new.dll"}) {
        tree.Write(QString::fromLatin1(name) + ".~new", QByteArray("new ") + name);
        before.insert(QString::fromLatin1(name) + ".~new", QByteArray("new ") + name);
        after.insert(name, QByteArray("new ") + name);
    }
    Record();
    {
        // In journal order a.dll and b.dll are already replaced when c.dll fails, and new.dll is
        // still waiting. The failure and its message are the same for both parameters.
        TFaultScope fault([this](FileOp op, const QString &path) {
            return Refused(op) || (op == FileOp::Rename && path.endsWith(QStringLiteral("c.dll.~new")));
        });
        EXPECT_EQ(messageOf<ENError>([] { TUpdaterTransaction::GlobalCommitChanges(); }),
                  QStringLiteral("Не удалось скопировать файл: ") + tree.Path("c.dll"));
        // Shows that the commit really got partway, so the rollback has something to undo.
        EXPECT_EQ(tree.Read("a.dll"), "new a.dll");
        // Rollback runs inside the fault scope on purpose: without the exchange it has to restore
        // the files by other means.
        TUpdaterTransaction::GlobalRollbackChanges();
    }
    EXPECT_EQ(tree.Snapshot(), before);
    EXPECT_TRUE(TUpdaterTransaction::Instance()->NotRestored().isEmpty());

    // The rollback put the staged copies back under their .~new names, so the same four changes
    // can be recorded again and committed, this time to the end.
    Record();
    {
        TFaultScope fault([this](FileOp op, const QString &) { return Refused(op); });
        TUpdaterTransaction::GlobalCommitChanges();
    }
    EXPECT_EQ(tree.Snapshot(), after);
    // The message must appear exactly when the exchange was refused, so this also fails if it is
    // logged on a file system that can exchange.
    EXPECT_EQ(LogText().mid(logged).contains(QStringLiteral("Names cannot be exchanged in ")), !GetParam());
}

INSTANTIATE_TEST_SUITE_P(FileSystem, ExchangeCommitTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "WithExchange" : "WithoutExchange"; });

TEST_F(UpdaterTransactionTest, RollbackAfterCommitWhoseDeletesFailed)
{
    Stage("a.dll", "old a", "new a");
    Stage("b.dll", "old b", "new b");
    {
        // A failed delete is ignored: the commit succeeds and the old files stay.
        TFaultScope fault([](FileOp op, const QString &) { return op == FileOp::Delete; });
        TUpdaterTransaction::GlobalCommitChanges();
    }
    EXPECT_EQ(tree.Read("a.dll"), "new a");
    EXPECT_TRUE(tree.Exists("a.dll.~del"));

    // The commit was complete, but its old files survived, so rollback can still undo it: the new
    // a.dll returns to a.dll.~new and a.dll.~del becomes a.dll again.
    TUpdaterTransaction::GlobalRollbackChanges();
    EXPECT_EQ(tree.Snapshot(), (QMap<QString, QByteArray>{
                                   {"a.dll", "old a"}, {"a.dll.~new", "new a"}, {"b.dll", "old b"}, {"b.dll.~new", "new b"}}));
}

TEST_F(UpdaterTransactionTest, OldFileThatCannotBeRemovedNeverStopsTheCommit)
{
    InitLog();
    Stage("a.dll", "old a", "new a");
    Stage("b.dll", "old b", "new b");
    Stage("c.dll", "old c", "new c");
    // gone.dll is removed; a staged copy that an earlier run left beside it goes too.
    tree.Write("gone.dll.~del", "retired");
    // This copy gets no journal entry of its own. It has to go because of the delete recorded for
    // gone.dll.~del.
    tree.Write("gone.dll.~new", "stale");
    TUpdaterTransaction::GlobalAddChange(tree.Path("gone.dll.~del"), actDelete);
    {
        // Removal clears the read-only attribute first, so failing that step keeps b.dll.~del.
        // c.dll and gone.dll come later in the order and must still be cleaned up.
        TFaultScope fault([](FileOp op, const QString &path) {
            return op == FileOp::SetAttr && path.endsWith(QStringLiteral("b.dll.~del"));
        });
        EXPECT_NO_THROW(TUpdaterTransaction::GlobalCommitChanges());
    }
    EXPECT_EQ(tree.Snapshot(), (QMap<QString, QByteArray>{
                                   {"a.dll", "new a"}, {"b.dll", "new b"}, {"b.dll.~del", "old b"}, {"c.dll", "new c"}}));
    EXPECT_EQ(TUpdaterTransaction::Instance()->Leftovers(), QStringList({tree.Path("b.dll.~del")}));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Old file not removed, a later run removes it: ") + tree.Path("b.dll.~del")));
}

TEST(DeleteFileForced, ClearsReadOnlyAndIgnoresAFailedDelete)
{
    TTree tree;
    tree.Write("ro", "x");
    QFile::setPermissions(tree.Path("ro"), QFile::ReadOwner);
    {
        TFaultScope fault([](FileOp op, const QString &) { return op == FileOp::Delete; });
        // Only the delete itself fails here. The attribute is changed before it, so the file is
        // left writable, as the next check shows.
        EXPECT_NO_THROW(DeleteFileForced(tree.Path("ro")));
    }
    EXPECT_TRUE(QFile::permissions(tree.Path("ro")) & QFile::WriteOwner);
    DeleteFileForced(tree.Path("ro"));
    EXPECT_FALSE(tree.Exists("ro"));
    // A failed delete is ignored, but a file that does not exist is an error, so callers must
    // expect an exception for it.
    EXPECT_THROW(DeleteFileForced(tree.Path("missing")), EOSError);
}
