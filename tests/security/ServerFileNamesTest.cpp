// A file name sent by the server never reaches outside the program folder:
// the engine refuses every name that is rooted, climbs out with "..", names
// a drive or a share, or carries characters no file name may hold; and a
// hostile server that lists such names for copying or deletion changes
// nothing outside the folder (nor inside it: the run rolls back).
#include "common/Log.h"
#include "common/MemIniFile.h"
#include "common/NError.h"
#include "params/UpdaterParams.h"
#include "server/NServerMain.h"
#include "support/ScriptedUserInterface.h"
#include "tools/refserver/RefDocuments.h"
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"
#include "updater/engine/UpdateFromServer.h"
#include "updater/engine/UpdaterTransaction.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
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
        try {
            const QString target = frame.ProgramFileName(name);
            ADD_FAILURE() << "accepted as " << target.toStdString() << ": " << name.toStdString();
        } catch (const ENError &e) {
            EXPECT_EQ(e.Msg(), QStringLiteral("Имя файла указывает за пределы папки программы: ") + platform::FileSystem::DisplayPath(name));
        }
    }
}

struct TChange {
    const char *Action;
    QString Name;
};

class HostileServerTest : public ServerFileNamesTest {
protected:
    // Runs an update whose comparison lists the change alone; it must fail,
    // leaving the program folder as it was and everything outside untouched.
    void ExpectRefusedRun(const TChange &change)
    {
        const QString outside = QDir(sandbox.path()).canonicalPath();
        const std::vector<std::string> before = Snapshot(outside, QStringLiteral("program"));
        server.Action = QString::fromLatin1(change.Action);
        server.Name = change.Name;
        TUpdateFromServer engine(program);
        engine.SetWaitProc([](int) {});
        const std::string what = std::string(change.Action) + " " + change.Name.toStdString();
        EXPECT_THROW(engine.UpdateFiles(engine.GetResourceNames()), ENError) << what;
        EXPECT_EQ(Snapshot(outside, QStringLiteral("program")), before) << what;
        EXPECT_EQ(Snapshot(program), std::vector<std::string>{"client.dll: installed client"}) << what;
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
