#pragma once
// The server engine against the reference server, in process on loopback:
// a served tree (the reference copy), an installed tree, and the program's
// session opened for "nobody" over HTTP.
#include "engine/EngineFixture.h"

#include "common/Log.h"
#include "common/MemIniFile.h"
#include "params/UpdaterParams.h"
#include "server/NServerMain.h"
#include "support/ErrorText.h"
#include "support/LogText.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestPrint.h"
#include "tools/refserver/RefDocuments.h"
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"
#include "tools/refserver/RefUpdateHandlers.h"
#include "updater/engine/ShowProgress.h"
#include "updater/engine/UpdateFromServer.h"

#include <QFile>
#include <functional>
#include <memory>

namespace serverenginetest {

using enginetest::FixedTime;
using enginetest::TTree;

// One resource with files at the top, in a subfolder and in a Cyrillic one.
inline const char *const Description =
    "<RESOURCELIST><RESOURCE>"
    "<RESOURCE NAME='CLIENT' REQUIRED='1'><ITEM><ITEM PATH='*.exe'/><ITEM PATH='*.dll'/>"
    "<ITEM PATH='data/*.*'/><ITEM PATH='Справка\\*.txt'/></ITEM></RESOURCE>"
    "</RESOURCE></RESOURCELIST>";

// Bytes that differ from chunk to chunk.
inline QByteArray Pattern(int size, char seed = 0)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 100000 + seed) & 0xff);
    return data;
}

// Installed files without the staged copies that a failed run may leave.
inline QMap<QString, QByteArray> Installed(const TTree &tree)
{
    QMap<QString, QByteArray> files = tree.Snapshot();
    for (auto it = files.begin(); it != files.end();)
        it = it.key().endsWith(QStringLiteral(".~new")) ? files.erase(it) : std::next(it);
    return files;
}

// A reference copy and an installed copy that differ in every way the engine
// knows: changed, new, empty, multi-chunk, subfolder and Cyrillic files, an
// unchanged one with another time, and two the server no longer has.
inline void MakeDifferentTrees(const TTree &served, const TTree &program)
{
    served.Write("MainController.exe", "version 2", FixedTime());
    served.Write("same.dll", "unchanged", FixedTime());
    served.Write("new.dll", Pattern(1000), FixedTime(1));
    served.Write("empty.dll", "", FixedTime(2));
    served.Write("data/big file.bin", Pattern(250000), FixedTime(3));
    served.Write("Справка/Руководство пользователя.txt", "Текст справки", FixedTime(5));

    program.Write("MainController.exe", "version 1", FixedTime(100));
    program.Write("same.dll", "unchanged", FixedTime(50));
    program.Write("old.dll", "obsolete");
    program.Write("data/obsolete.bin", "gone");
    program.Write("notes.log", "outside the masks");
}

inline std::unique_ptr<TMemIniFile> HttpIni(const QString &url)
{
    auto ini = std::make_unique<TMemIniFile>();
    ini->SetText(QStringLiteral("[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=") + url + QLatin1Char('\n'));
    return ini;
}

// A reference server of its own: protocol, HTTP front end and update service.
struct TRefServer {
    explicit TRefServer(const QString &root)
    {
        protocol.SetRootFolder(root);
        service = refserver::RegisterUpdateHandlers(protocol);
        // The server hands out the description whose masks it compares.
        service->SetDescriptionAttribute(QStringLiteral("client_resource_description"), QString::fromUtf8(Description));
        http.Start();
    }
    // Replaces an update action by the service's answer passed through edit.
    void EditAnswers(const QString &action,
                     std::function<void(QDomElement &answer, const refserver::TRefRequest &request)> edit)
    {
        auto svc = service;
        protocol.AddHandler(QStringLiteral("CLIENTUPDATE"), action,
                            [svc, action, edit](refserver::TRefProtocol &server, const refserver::TRefRequest &request) {
                                refserver::TRefReply reply =
                                    action == QLatin1String("get_file") ? svc->GetFile(server, request)
                                                                        : svc->CompareFiles(server, request);
                                TXMLRoot answer = refserver::ParseElement(reply.Text);
                                if (!answer.isNull()) {
                                    edit(answer, request);
                                    reply.Text = refserver::ElementText(answer);
                                }
                                return reply;
                            });
    }
    // The task texts of one action, as they arrived.
    QStringList Tasks(const QString &action) const
    {
        QStringList tasks;
        for (const QString &task : protocol.Tasks())
            if (task.contains(QStringLiteral("action=\"") + action + QLatin1Char('"')))
                tasks << task;
        return tasks;
    }

    refserver::TRefProtocol protocol;
    refserver::TRefHttpServer http{protocol};
    std::shared_ptr<refserver::TRefUpdateService> service;
};

class ServerEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitLog();
        if (!TUpdaterParams::Assigned())
            TUpdaterParams::Init();
        UpdaterParams().SetResData(QString::fromUtf8(Description));
        UpdaterParams().SetConnectionIni(QString());
        StartServer();
    }
    void TearDown() override
    {
        ServerSession().Done();
        UpdaterParams().SetResData(DefaultResourceList());
        UpdaterParams().SetConnectionIni(QString());
        ShowProgress() = false;
    }

    // (Re)starts the reference server on a fresh served tree and opens the
    // program's session there.
    void StartServer()
    {
        ServerSession().Done();
        served = std::make_unique<TTree>();
        server = std::make_unique<TRefServer>(served->Path());
        const auto ini = HttpIni(server->http.Url());
        ServerSession().Init(ini.get());
        ServerSession().OpenNoBody();
    }

    std::shared_ptr<TUpdateFromServer> Engine(const QString &exePath = QString())
    {
        auto engine = std::make_shared<TUpdateFromServer>(exePath.isEmpty() ? program->Path() : exePath);
        engine->SetWaitProc([](int) {});
        return engine;
    }

    // From now on the server's compare_files answer also orders action on
    // name, after its own changes.
    void OrderAlso(const QString &action, const QString &name) { OrderAlso({{action, name}}); }
    // Several changes at once: each call replaces the changes ordered before.
    void OrderAlso(const QList<std::pair<QString, QString>> &changes)
    {
        server->EditAnswers("compare_files", [changes](QDomElement &answer, const refserver::TRefRequest &) {
            for (const auto &[action, name] : changes) {
                QDomElement change = answer.ownerDocument().createElement("FILE");
                change.setAttribute("action", action);
                change.setAttribute("NAME", name);
                answer.appendChild(change);
            }
        });
    }

    std::unique_ptr<TTree> served;
    std::unique_ptr<TTree> program = std::make_unique<TTree>();
    std::unique_ptr<TRefServer> server;
    TScriptedUserInterface ui;
};

} // namespace serverenginetest
