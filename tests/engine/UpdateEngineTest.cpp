// The engine frame: resource masks, moving files aside, folder lookup and
// the command line of a new updater process.
#include "support/LogLines.h"
#include "EngineFixture.h"

#include "common/Log.h"
#include "common/NError.h"
#include "support/ErrorText.h"
#include "support/LogText.h"
#include "common/VarsInit.h"
#include "params/UpdaterParams.h"
#include "support/ScriptedUserInterface.h"
#include "updater/engine/EnginePaths.h"
#include "updater/engine/UpdateEngine.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using enginetest::TTree;
using platform::FileOp;

namespace {

// The frame alone: the engine operations are not part of these tests.
class TFrame : public TUpdateEngine {
public:
    using TUpdateEngine::TUpdateEngine;
    // Both operations do nothing, so a frame can be built and its own helpers called without a
    // share or any comparison of files.
    bool IsUpdateNeeded() override { return false; }
    void UpdateFiles(const QStringList &) override {}
};

// Each test gets an empty program folder, the default resource description and a new transaction.
// The description and the transaction are global state, so a test that changes them relies on
// TearDown to put them back.
class UpdateEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitLog();
        // The parameters outlive a single test, so they are set up by whichever test comes first
        // and reused by the others.
        if (!TUpdaterParams::Assigned())
            TUpdaterParams::Init();
        UpdaterParams().SetResData(DefaultResourceList());
        // BackupFile writes what it did into this instance, and the tests read it back through
        // Changes(), so it has to exist before a frame moves a file.
        TUpdaterTransaction::GlobalInitInstance();
    }
    void TearDown() override
    {
        // Dropping the instance drops its changes too: the next test counts from zero.
        TUpdaterTransaction::GlobalFreeInstance();
        UpdaterParams().SetResData(DefaultResourceList());
    }

    TFrame Frame() const { return TFrame(tree.Path()); }

    TTree tree;
};

// The log's last message, without its time stamp.
QString LastLogMessage()
{
    // An empty log answers an empty string, since last() must not be called on an empty list.
    const QStringList messages = LogMessagesOf(LogText());
    return messages.isEmpty() ? QString() : messages.last();
}

} // namespace

TEST_F(UpdateEngineTest, ResourceMasksOfTheDefaultDescription)
{
    TFrame frame = Frame();
    EXPECT_EQ(frame.GetResourceNames(), QStringList({"UPDATER", "CLIENT"}));
    // The resource is found without regard to case: "client" finds CLIENT. The masks come back as
    // the description spells them.
    EXPECT_EQ(frame.GetResPathes({"client"}), QStringList({"MAINCONTROLLER.EXE", "*.OCX", "KILLCACHE.BAT", "*.BPL"}));
    // An unknown resource is no error, it just has no masks.
    EXPECT_EQ(frame.GetResPathes({"nothing"}), QStringList());
    // INI is not among the names listed above, yet its masks are given when it is asked for by
    // name.
    EXPECT_EQ(frame.GetResPathes({"INI", "UPDATER"}), QStringList({"*.INI", "UPDATER.EXE"}));
}

TEST_F(UpdateEngineTest, MaskOfTwoResourcesIsListedOnce)
{
    // A has an empty path, which must give no mask. B repeats A's first mask in capitals, so only
    // the first spelling, *.dll, stays in the list. C sits in an element written in lower case.
    UpdaterParams().SetResData(QStringLiteral(
        "<RESOURCELIST><RESOURCE>"
        "<RESOURCE NAME='A' REQUIRED='1'><ITEM><ITEM PATH='*.dll'/><ITEM PATH=''/><ITEM PATH='a.exe'/></ITEM></RESOURCE>"
        "<resource NAME='C' REQUIRED='1'><ITEM><ITEM PATH='c.exe'/></ITEM></resource>"
        "<RESOURCE NAME='B' REQUIRED='0'><ITEM><ITEM PATH='*.DLL'/><ITEM PATH='b.exe'/></ITEM></RESOURCE>"
        "</RESOURCE></RESOURCELIST>"));
    TFrame frame = Frame();
    // B is left out because of REQUIRED='0'. C is listed here in spite of its lower-case element,
    // while the lookup of masks below passes it over.
    EXPECT_EQ(frame.GetResourceNames(), QStringList({"A", "C"}));
    // Only elements named exactly RESOURCE count as resources.
    EXPECT_EQ(frame.GetResPathes({"a", "b", "c"}), QStringList({"*.dll", "a.exe", "b.exe"}));
}

TEST_F(UpdateEngineTest, MissingContainersRaiseTheHelpersError)
{
    UpdaterParams().SetResData(QStringLiteral("<RESOURCELIST><RESOURCE><RESOURCE NAME='A' REQUIRED='1'/></RESOURCE></RESOURCELIST>"));
    TFrame frame = Frame();
    // The missing ITEM container of A does no harm until A itself is asked for.
    EXPECT_EQ(frame.GetResPathes({"other"}), QStringList());
    EXPECT_EQ(messageOf<Exception>([&] { frame.GetResPathes({"A"}); }),
              QStringLiteral("XML format error: child node with name \"ITEM\" not found"));
    UpdaterParams().SetResData(QStringLiteral("<RESOURCELIST/>"));
    // Here the container around the resources is missing, and that raises too instead of counting
    // as an unknown name.
    EXPECT_THROW(Frame().GetResPathes({"A"}), Exception);
}

TEST_F(UpdateEngineTest, BackupFileMovesAsideAndJournals)
{
    TFrame frame = Frame();
    // A file that is not there needs no backup: no error, and no change recorded that a rollback
    // would have to undo.
    frame.BackupFile(tree.Path("missing.dll"));
    EXPECT_TRUE(TUpdaterTransaction::Instance()->Changes().isEmpty());

    tree.Write("a.dll", "current");
    tree.Write("a.dll.~del", "older");
    // The older companion is read-only as well, and still has to give way to the file moved aside
    // now.
    QFile::setPermissions(tree.Path("a.dll.~del"), QFile::ReadOwner);
    frame.BackupFile(tree.Path("a.dll"));
    EXPECT_FALSE(tree.Exists("a.dll"));
    EXPECT_EQ(tree.Read("a.dll.~del"), "current");
    const auto changes = TUpdaterTransaction::Instance()->Changes();
    // One move makes one entry, though an older companion was replaced on the way. The entry names
    // the companion and not a.dll itself.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].FileName, tree.Path("a.dll.~del"));
    EXPECT_EQ(changes[0].Action, actDelete);
}

TEST_F(UpdateEngineTest, BackupFileRetriesThenFails)
{
    TScriptedUserInterface ui;
    tree.Write("locked.dll", "x");
    TFrame frame = Frame();
    QList<int> waits;
    // The waits are noted instead of slept through, which keeps the test quick and shows their
    // lengths.
    frame.SetWaitProc([&](int ms) { waits << ms; });

    int failures = 2;
    {
        // Only renames use up the counter: it stands at 2, then 1, and both are refused; at 0 the
        // rename goes through.
        TFaultScope fault([&](FileOp op, const QString &) { return op == FileOp::Rename && failures-- > 0; });
        frame.BackupFile(tree.Path("locked.dll"));
    }
    // Two refusals, two waits, the second 500 ms longer than the first.
    EXPECT_EQ(waits, QList<int>({500, 1000}));
    EXPECT_EQ(ui.ProcessMessagesCount(), 202);
    EXPECT_TRUE(tree.Exists("locked.dll.~del"));

    tree.Write("locked.dll", "y");
    waits.clear();
    TFaultScope fault([](FileOp op, const QString &) { return op == FileOp::Rename; });
    // The doubled backslash checks that the message shows a tidied name: one forward slash before
    // locked.dll.
    const QString name = tree.Path() + QStringLiteral("\\\\locked.dll");
    const auto locked = raisedBy<ENError>([&] { frame.BackupFile(name); });
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->Code(), -1);
    EXPECT_EQ(locked->Msg(), QStringLiteral("Не удалось обновить файл: ") + tree.Path()
                                 + QStringLiteral("/locked.dll (%1)").arg(QString::fromLocal8Bit(std::strerror(EACCES))));
    EXPECT_EQ(LastLogMessage(), locked->Msg()); // the message as it stands, no class name
    // With every rename refused the waits grow to 1500 ms, and after the third the error is
    // raised.
    EXPECT_EQ(waits, QList<int>({500, 1000, 1500}));
    EXPECT_EQ(tree.Read("locked.dll"), "y");
    EXPECT_FALSE(tree.Exists("locked.dll.~del")); // the older companion was removed first
    // The single entry is from the successful backup above; the failed one recorded nothing.
    EXPECT_EQ(TUpdaterTransaction::Instance()->Changes().size(), 1);
}

TEST_F(UpdateEngineTest, BackupFileNamesWhatStandsInTheWay)
{
    // Under the moved-aside name: what an earlier run may have left.
    struct Case {
        const char *name;
        std::function<bool(const TTree &)> make; // false: not possible here
        QString reason;                          // empty: moved aside
    };
    const Case cases[] = {
        {"an empty folder", [](const TTree &t) { return QDir().mkpath(t.Path("a.dll.~del")); }, QString()},
        {"a folder with a file in it",
         [](const TTree &t) {
             t.Write("a.dll.~del/inside.txt", "x");
             return true;
         },
         QString::fromLocal8Bit(std::strerror(ENOTEMPTY))},
        {"an immutable file",
         [](const TTree &t) {
             t.Write("a.dll.~del", "older");
             const int fd = ::open(QFile::encodeName(t.Path("a.dll.~del")).constData(), O_RDONLY);
             int flags = 0;
             // The present flags are read first and written back with one bit added, so the others
             // stay. Setting this bit takes a privilege and a file system that knows it; without
             // either the chain ends in false and the case is skipped.
             const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
                           && (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
             ::close(fd);
             return set;
         },
         QString::fromLocal8Bit(std::strerror(EPERM))},
    };
    TFrame frame = Frame();
    frame.SetWaitProc([](int) {});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so that one obstacle cannot disturb the next. The frame
        // stands on another folder, which does not matter here because BackupFile is given full
        // paths.
        TTree t;
        t.Write("a.dll", "current");
        if (!c.make(t)) {
            std::cout << "skipped here: " << c.name << "\n";
            continue;
        }
        if (c.reason.isEmpty()) {
            EXPECT_NO_THROW(frame.BackupFile(t.Path("a.dll")));
            EXPECT_EQ(t.Read("a.dll.~del"), "current");
            continue;
        }
        const auto failed = raisedBy<ENError>([&] { frame.BackupFile(t.Path("a.dll")); });
        ASSERT_TRUE(failed);
        // Unlike the refusal of a rename, this message names the companion as well, since the
        // obstacle is there and not at a.dll.
        EXPECT_EQ(failed->Msg(), QStringLiteral("Не удалось обновить файл: %1 (%2: %3)").arg(t.Path("a.dll"), t.Path("a.dll.~del"), c.reason));
        EXPECT_EQ(t.Read("a.dll"), "current");
        // The test's tree must be removable again.
        const int fd = ::open(QFile::encodeName(t.Path("a.dll.~del")).constData(), O_RDONLY);
        // Writing zero clears the immutable bit, without which the file could not be deleted with
        // its folder.
        int none = 0;
        ::ioctl(fd, FS_IOC_SETFLAGS, &none);
        ::close(fd);
    }
}

TEST_F(UpdateEngineTest, LookupPathFindsTheFirstExistingFolder)
{
    TScriptedUserInterface ui;
    QDir().mkpath(tree.Path("second"));
    QDir().mkpath(tree.Path("with blank"));
    const QString missing = tree.Path("first");
    const QString second = tree.Path("second");

    EXPECT_EQ(TUpdateEngine::LookupPath(missing + ";" + second, true), second);
    // Trimmed, not normalised; empty items skipped.
    EXPECT_EQ(TUpdateEngine::LookupPath(" ; ;" + second + "/ ", true), second + "/");
    EXPECT_EQ(TUpdateEngine::LookupPath("\"" + tree.Path("with blank") + "\"", true), tree.Path("with blank"));
    // Three lookups so far, one busy cursor each, and the depth of zero shows that each was given
    // back.
    EXPECT_EQ(ui.BusyCursorCount(), 3);
    EXPECT_EQ(ui.BusyCursorDepth(), 0);

    // Unquoted, the blank ends the item.
    const QString unquoted = tree.Path("with blank");
    // The list splits into a path ending in "with" and the item "blank", and neither exists. The
    // message still gives the list as it was passed.
    const QString message = "Ни один путь из списка " + unquoted + " не доступен. ";
    const auto none = raisedBy<ENError>([&] { TUpdateEngine::LookupPath(unquoted, true); });
    ASSERT_TRUE(none);
    EXPECT_EQ(none->Msg(), message);
    EXPECT_EQ(none->Code(), -1);
    EXPECT_EQ(LastLogMessage(), message); // logged alike whether raised or not
    // The cursor is given back when the lookup raises, too.
    EXPECT_EQ(ui.BusyCursorDepth(), 0);
    // With false the failure is an empty result instead of an error, but it is logged just the
    // same.
    EXPECT_EQ(TUpdateEngine::LookupPath(missing, false), QString());
    EXPECT_EQ(LastLogMessage(), "Ни один путь из списка " + missing + " не доступен. ");
}

TEST(SplitDelimitedText, BlanksQuotesAndDelimiters)
{
    struct Case { QString text; QStringList items; };
    // Outside quotes a blank or a tab ends an item as the delimiter does, and leading blanks are
    // skipped. Inside quotes both are plain text and a doubled quote stands for one. A delimiter
    // at the end opens one more, empty item, while an empty text has no items at all.
    const Case cases[] = {
        {"a;b", {"a", "b"}},
        {"  a b;c", {"a", "b", "c"}},
        {"\"a b\";\"c;d\"", {"a b", "c;d"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a;", {"a", ""}},
        {"a;;b", {"a", "", "b"}},
        {"", {}},
        {"a\tb", {"a", "b"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitDelimitedText(c.text, QLatin1Char(';')), c.items) << c.text.toStdString();
}

TEST_F(UpdateEngineTest, UpdaterParametersPassOwnArgumentsOn)
{
    ArgumentList().Assign({"/INI:my file.ini", "/PREFIX:abc"});
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // The argument with a blank in it is quoted again, or the new process would see two; the one
    // without is passed on bare.
    EXPECT_EQ(TUpdateEngine::UpdaterParameters(false, "/UPDATESHAREPATH:\\\\host\\upd"),
              "\"/INI:my file.ini\" /PREFIX:abc /ROOTPROCESS:" + pid + " /UPDATEMODE /UPDATESHAREPATH:\\\\host\\upd");
    ArgumentList().Assign({});
    EXPECT_EQ(TUpdateEngine::UpdaterParameters(true, QString()), "/ROOTPROCESS:" + pid);
}

TEST_F(UpdateEngineTest, ProgramFileNameStaysInsideTheProgramFolder)
{
    TFrame frame = Frame();
    const QString exe = frame.ExePath();
    EXPECT_TRUE(exe.endsWith(QLatin1Char('\\')));
    EXPECT_EQ(frame.ProgramFileName("bin\\x.dll"), exe + "bin\\x.dll");
    EXPECT_EQ(frame.ProgramFileName("\\bin\\\\x.dll"), exe + "bin\\x.dll");
    // The first three lead out of the folder: "\bin\..\..\x" goes one down and two up. The last
    // two stay inside but end in a suffix kept for companions, in either case of letters.
    for (const QString &name : {QStringLiteral("..\\x.dll"), QStringLiteral("\\bin\\..\\..\\x"), QStringLiteral("C:\\x"),
                                QStringLiteral("\\bin\\x.dll.~new"), QStringLiteral("X.DLL.~DEL")}) {
        const QString refusal = messageOf<ENError>([&] { frame.ProgramFileName(name); });
        // A refused name is shown as sent; a reserved one as a name inside the folder.
        const QString shown = refusal.contains(QStringLiteral("зарезервировано")) && name.startsWith('\\') ? name.mid(1) : name;
        // For example "\bin\x.dll.~new" is reserved and shown as "bin/x.dll.~new", while
        // "\bin\..\..\x" keeps its leading separator as "/bin/../../x".
        EXPECT_TRUE(refusal.endsWith(QString(shown).replace('\\', '/'))) << name.toStdString() << ": " << refusal.toStdString();
    }
    EXPECT_TRUE(LogText().contains("ENError: Имя файла указывает за пределы папки программы: ../x.dll"));
    EXPECT_TRUE(LogText().contains("ENError: Имя файла зарезервировано программой обновления: X.DLL.~DEL"));
}
