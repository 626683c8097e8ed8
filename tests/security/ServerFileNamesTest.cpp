// A file name sent by the server or listed by the share never reaches
// outside the program folder: the engine refuses every name that is rooted,
// climbs out with "..", names a drive or a share, carries characters no file
// name may hold, or leads out through a symbolic link in the folder; and a
// hostile server that lists such names for copying or deletion changes
// nothing outside the folder (nor inside it: the run rolls back).
#include "common/Log.h"
#include "common/MemIniFile.h"
#include "common/NError.h"
#include "params/UpdaterParams.h"
#include "server/NServerMain.h"
#include "support/ErrorText.h"
#include "support/TestPrint.h"
#include "support/ScriptedUserInterface.h"
#include "tools/refserver/RefDocuments.h"
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"
#include "updater/engine/UpdateFromServer.h"
#include "updater/engine/UpdateFromShare.h"
#include "updater/engine/UpdaterTransaction.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

const char *const Description = "<RESOURCELIST><RESOURCE>"
                                "<RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='*.dll'/></ITEM></RESOURCE>"
                                "</RESOURCE></RESOURCELIST>";

// "bin\\x" + c + ".dll": a name with one character of code c in it.
QString WithChar(char16_t c)
{
    return QStringLiteral("bin\\x") + QChar(c) + QStringLiteral(".dll");
}

// Every entry below folder except those under skip, as "name: content"
// lines ("name/" for a folder), sorted.
std::vector<std::string> Snapshot(const QString &folder, const QString &skip = QString())
{
    std::vector<std::string> entries;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        if (!skip.isEmpty() && (rel == skip || rel.startsWith(skip + QLatin1Char('/'))))
            continue;
        QFile file(path);
        if (it.fileInfo().isDir())
            entries.push_back(rel.toStdString() + "/");
        else
            entries.push_back(rel.toStdString() + ": " + (file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "?"));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

void Write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

class ServerFileNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        InitLog();
        if (!TUpdaterParams::Assigned())
            TUpdaterParams::Init();
        UpdaterParams().SetResData(QString::fromUtf8(Description));
        program = QDir(sandbox.path()).canonicalPath() + QStringLiteral("/program");
        Write(program + QStringLiteral("/client.dll"), "installed client");
        Write(sandbox.path() + QStringLiteral("/victim.dll"), "a file outside the program folder");
    }
    void TearDown() override
    {
        ServerSession().Done();
        UpdaterParams().SetResData(DefaultResourceList());
        TUpdaterTransaction::GlobalFreeInstance();
    }

    // A frame over the program folder, for its path operations alone.
    class TFrame : public TUpdateEngine {
    public:
        using TUpdateEngine::TUpdateEngine;
        bool IsUpdateNeeded() override { return false; }
        void UpdateFiles(const QStringList &) override {}
    };

    QTemporaryDir sandbox;
    QString program;
    TScriptedUserInterface ui;
};

// A server that answers every comparison with one change of its choice and
// serves any file asked for.
class THostileServer {
public:
    THostileServer()
    {
        protocol.AddHandler(QStringLiteral("CLIENTUPDATE"), QStringLiteral("compare_files"),
                            [this](refserver::TRefProtocol &, const refserver::TRefRequest &) {
                                TXMLRoot root = refserver::NewRoot(QStringLiteral("CLIENTUPDATE"));
                                QDomElement change = root.ownerDocument().createElement(QStringLiteral("FILE"));
                                change.setAttribute(QStringLiteral("action"), Action);
                                change.setAttribute(QStringLiteral("NAME"), Name);
                                root.appendChild(change);
                                return refserver::TRefReply::Of(root);
                            });
        protocol.AddHandler(QStringLiteral("CLIENTUPDATE"), QStringLiteral("get_file"),
                            [](refserver::TRefProtocol &, const refserver::TRefRequest &) {
                                TXMLRoot root = refserver::NewRoot(QStringLiteral("CLIENTUPDATE"));
                                root.setAttribute(QStringLiteral("part_size"), QStringLiteral("4"));
                                root.setAttribute(QStringLiteral("finished"), QStringLiteral("1"));
                                QDomElement data = root.ownerDocument().createElement(QStringLiteral("FILE"));
                                data.appendChild(root.ownerDocument().createTextNode(QStringLiteral("RVZJTA=="))); // "EVIL"
                                root.appendChild(data);
                                return refserver::TRefReply::Of(root);
                            });
        http.Start();
        TMemIniFile ini;
        ini.SetText(QStringLiteral("[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=") + http.Url() + QLatin1Char('\n'));
        ServerSession().Init(&ini);
        ServerSession().OpenNoBody();
    }

    refserver::TRefProtocol protocol;
    refserver::TRefHttpServer http{protocol};
    QString Action;
    QString Name;
};

// Every name must be refused with the engine's logged error.
void ExpectRefused(const TUpdateEngine &frame, const QStringList &names)
{
    for (const QString &name : names) {
        const auto raised = raisedBy<ENError>([&] { frame.ProgramFileName(name); });
        if (raised) {
            EXPECT_EQ(raised->Msg(), QStringLiteral("Имя файла указывает за пределы папки программы: ") + platform::FileSystem::DisplayPath(name));
        } else {
            ADD_FAILURE() << "accepted: " << name.toStdString();
        }
    }
}

struct TChange {
    const char *Action;
    QString Name;
};

class HostileServerTest : public ServerFileNamesTest {
protected:
    // Runs an update whose comparison lists the change alone; it must fail
    // (with message, when given), leaving the program folder as it was and
    // everything outside untouched.
    void ExpectRefusedRun(const TChange &change, const QString &message = QString())
    {
        const QString outside = QDir(sandbox.path()).canonicalPath();
        const std::vector<std::string> before = Snapshot(outside, QStringLiteral("program"));
        const std::vector<std::string> installed = Snapshot(program);
        server.Action = QString::fromLatin1(change.Action);
        server.Name = change.Name;
        TUpdateFromServer engine(program);
        engine.SetWaitProc([](int) {});
        const std::string what = std::string(change.Action) + " " + change.Name.toStdString();
        SCOPED_TRACE(what);
        const QString refusal = messageOf<ENError>([&] { engine.UpdateFiles(engine.GetResourceNames()); });
        if (!message.isEmpty()) {
            EXPECT_EQ(refusal, message) << what;
        }
        EXPECT_EQ(Snapshot(outside, QStringLiteral("program")), before) << what;
        EXPECT_EQ(Snapshot(program), installed) << what;
    }

    THostileServer server;
};

} // namespace

TEST_F(ServerFileNamesTest, NamesClimbingOutOfTheFolderAreRefused)
{
    const TFrame frame(program);
    ExpectRefused(frame, {QStringLiteral("..\\x"), QStringLiteral("\\..\\x"), QStringLiteral("a\\..\\..\\x"),
                          QStringLiteral("a/../../x"), QStringLiteral(".. \\x"), QStringLiteral("..."),
                          QStringLiteral("C:\\x"), QStringLiteral("C:x")});
    // Names below the folder stay what they are.
    EXPECT_EQ(frame.ProgramFileName(QStringLiteral("\\bin\\x.dll")), frame.ExePath() + QStringLiteral("bin\\x.dll"));
    EXPECT_EQ(frame.ProgramFileName(QStringLiteral("a..b\\.x")), frame.ExePath() + QStringLiteral("a..b\\.x"));
}

TEST_F(ServerFileNamesTest, ShareAbsoluteAndControlCharacterNamesAreRefused)
{
    // These would land inside the folder, but under a name other than the one
    // sent: the share and absolute forms become relative once a separator is
    // dropped, a NUL cuts the native name short.
    const TFrame frame(program);
    ExpectRefused(frame, {QStringLiteral("\\\\host\\share\\x"), QStringLiteral("//host/share/x"),
                          QStringLiteral("\\\\?\\C:\\x"), QStringLiteral("/etc/passwd"),
                          QStringLiteral("client.dll") + QChar(u'\0') + QStringLiteral(".txt"), WithChar(u'\x01'),
                          WithChar(u'\t'), WithChar(u'\n'), WithChar(u'\x1f')});
}

TEST_F(HostileServerTest, ClimbingNamesChangeNothing)
{
    for (const TChange &change : {TChange{"copy", QStringLiteral("\\..\\escaped.dll")},
                                  TChange{"copy", QStringLiteral("\\bin\\..\\..\\escaped.dll")},
                                  TChange{"copy", QStringLiteral("\\..\\victim.dll")},
                                  TChange{"delete", QStringLiteral("\\..\\victim.dll")},
                                  TChange{"delete", QStringLiteral("..\\program\\..\\victim.dll")}})
        ExpectRefusedRun(change);
}

TEST_F(HostileServerTest, AbsoluteAndShareNamesChangeNothing)
{
    const QString outside = QDir(sandbox.path()).canonicalPath();
    for (const TChange &change : {TChange{"copy", outside + QStringLiteral("/escaped.dll")},
                                  TChange{"copy", QStringLiteral("\\\\localhost\\share\\escaped.dll")},
                                  TChange{"delete", outside + QStringLiteral("/victim.dll")}})
        ExpectRefusedRun(change);
}

namespace {

void Link(const QString &target, const QString &linkPath)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linkPath).constData()), 0)
        << linkPath.toStdString();
}

const QString LinkRefusal = QStringLiteral("Имя файла указывает за пределы папки программы через символическую ссылку: ");

// The share engine over share with the masks "*.dll" and "lib\*.dll".
void RunShare(const QString &share, const QString &programFolder)
{
    UpdaterParams().SetResData(QStringLiteral("<RESOURCELIST><RESOURCE><RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM>"
                                              "<ITEM PATH='*.dll'/><ITEM PATH='lib\\*.dll'/></ITEM></RESOURCE>"
                                              "</RESOURCE></RESOURCELIST>"));
    TUpdateFromShare engine(share, false, programFolder);
    engine.SetWaitProc([](int) {});
    engine.UpdateFiles(engine.GetResourceNames());
}

} // namespace

TEST_F(HostileServerTest, NamesThroughALinkOutOfTheFolderChangeNothing)
{
    const QString elsewhere = QDir(sandbox.path()).canonicalPath() + QStringLiteral("/elsewhere");
    Write(elsewhere + QStringLiteral("/victim.dll"), "a file behind the link");
    Link(elsewhere, program + QStringLiteral("/lib"));
    Link(QStringLiteral("../victim.dll"), program + QStringLiteral("/linked.dll"));
    const QString via = QStringLiteral(" (") + program + QStringLiteral("/lib -> ") + elsewhere + QLatin1Char(')');
    ExpectRefusedRun({"copy", QStringLiteral("\\lib\\evil.dll")}, LinkRefusal + QStringLiteral("lib/evil.dll") + via);
    ExpectRefusedRun({"delete", QStringLiteral("\\lib\\victim.dll")}, LinkRefusal + QStringLiteral("lib/victim.dll") + via);
    ExpectRefusedRun({"copy", QStringLiteral("\\LIB\\sub\\evil.dll")});
    // The file itself a link out: replacing it would write there through
    // the attribute calls.
    ExpectRefusedRun({"copy", QStringLiteral("\\linked.dll")});
}

TEST_F(ServerFileNamesTest, ShareNamesThroughALinkOutOfTheFolderChangeNothing)
{
    const QString outside = QDir(sandbox.path()).canonicalPath();
    const QString elsewhere = outside + QStringLiteral("/elsewhere");
    Write(elsewhere + QStringLiteral("/victim.dll"), "a file behind the link");
    Link(elsewhere, program + QStringLiteral("/lib"));
    const QString share = outside + QStringLiteral("/share");
    Write(share + QStringLiteral("/servintf.dll"), "library");
    Write(share + QStringLiteral("/client.dll"), "installed client");
    const QString via = QStringLiteral(" (") + program + QStringLiteral("/lib -> ") + elsewhere + QLatin1Char(')');
    const std::vector<std::string> before = Snapshot(outside, QStringLiteral("share"));

    // The local lib\victim.dll, seen through the link, is not on the share.
    EXPECT_EQ(messageOf<ENError>([&] { RunShare(share, program); }), LinkRefusal + QStringLiteral("lib/victim.dll") + via);
    EXPECT_EQ(Snapshot(outside, QStringLiteral("share")), before);
    Write(share + QStringLiteral("/lib/evil.dll"), "EVIL");
    EXPECT_EQ(messageOf<ENError>([&] { RunShare(share, program); }), LinkRefusal + QStringLiteral("lib/evil.dll") + via);
    EXPECT_EQ(Snapshot(outside, QStringLiteral("share")), before);
}

TEST_F(HostileServerTest, ProgramFolderReachedThroughALinkStillUpdates)
{
    // /opt/tarvo -> /data/tarvo, with a link inside that stays inside.
    const QString alias = QDir(sandbox.path()).canonicalPath() + QStringLiteral("/alias");
    Link(program, alias);
    QDir().mkpath(program + QStringLiteral("/real-lib"));
    Link(QStringLiteral("real-lib"), program + QStringLiteral("/lib"));
    server.Action = QStringLiteral("copy");
    server.Name = QStringLiteral("\\lib\\good.dll");
    TUpdateFromServer engine(alias + QLatin1Char('/'));
    engine.SetWaitProc([](int) {});
    EXPECT_NO_THROW(engine.UpdateFiles(engine.GetResourceNames()));

    const QString share = QDir(sandbox.path()).canonicalPath() + QStringLiteral("/share");
    Write(share + QStringLiteral("/servintf.dll"), "library");
    Write(share + QStringLiteral("/client.dll"), "installed client");
    Write(share + QStringLiteral("/lib/good.dll"), "EVIL");
    Write(share + QStringLiteral("/lib/shared.dll"), "from the share");
    EXPECT_NO_THROW(RunShare(share, alias));
    EXPECT_EQ(Snapshot(program), (std::vector<std::string>{"client.dll: installed client", "lib/", "real-lib/",
                                                            "real-lib/good.dll: EVIL",
                                                            "real-lib/shared.dll: from the share",
                                                            "servintf.dll: library"}));
}
