// The client parameters from the application server and the switch to a
// separate update server.
#include "support/LogLines.h"
#include "ServerEngineFixture.h"

#include "common/NError.h"
#include "common/VarsInit.h"
#include "updater/engine/ServerParams.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace serverenginetest;

namespace {

// Puts back the parameters that the server may overwrite (some are stored).
struct TParamsScope {
    ~TParamsScope()
    {
        TUpdaterParams &p = UpdaterParams();
        p.SetPath(QString());
        p.SetExPathes(QString());
        p.SetServerUpdateKind(1);
        p.SetTakedServer(false);
        p.SetConnectionIni(QString());
        p.SetResData(QString::fromUtf8(Description));
    }
};

} // namespace

TEST_F(ServerEngineTest, LoadParamsFromServerTakesEveryParameter)
{
    TParamsScope scope;
    auto &svc = *server->service;
    svc.SetDescriptionAttribute("client_resource_description",
                                "<RESOURCELIST CAPTION='Ресурсы'>&#13;&#10;<RESOURCE/></RESOURCELIST>");
    svc.SetDescriptionAttribute("client_update_type_default", "1");
    svc.SetDescriptionAttribute("client_share_folder", "\\\\host\\share");
    svc.SetDescriptionAttribute("client_pathes_list", "\\\\a\\x;\\\\b\\y");
    svc.SetDescriptionAttribute("update_server_ini", "[HTTP]\nURL=http://first/");
    svc.SetUpdaterParams("<PARAMS><ini>[HTTP]\nURL=http://second/</ini></PARAMS>");

    LoadParamsFromServer();

    const TUpdaterParams &p = UpdaterParams();
    EXPECT_EQ(p.ResData(), "<RESOURCELIST CAPTION='Ресурсы'>\r\n<RESOURCE/></RESOURCELIST>");
    EXPECT_EQ(p.ServerUpdateKind(), 1);
    EXPECT_TRUE(p.isTakedServer());
    EXPECT_EQ(p.UpdateKind(), 1); // the stored kind 3 follows the server
    EXPECT_EQ(p.Path(), "\\\\host\\share");
    EXPECT_EQ(p.ExPathes(), "\\\\a\\x;\\\\b\\y");
    EXPECT_EQ(p.ConnectionIni(), "[HTTP]\nURL=http://second/"); // the "ini" text wins

    // Without "client_updater_params" the attribute stays.
    svc.SetUpdaterParams(QString());
    LoadParamsFromServer();
    EXPECT_EQ(p.ConnectionIni(), "[HTTP]\nURL=http://first/");
}

TEST_F(ServerEngineTest, LoadParamsFromServerChangesOnlyWhatTheAnswerHolds)
{
    TParamsScope scope;
    UpdaterParams().SetPath("\\\\mine\\share");
    UpdaterParams().SetConnectionIni("[HTTP]\nURL=http://mine/");
    server->service->ClearDescription();
    LoadParamsFromServer();
    EXPECT_EQ(UpdaterParams().Path(), "\\\\mine\\share");
    EXPECT_EQ(UpdaterParams().ConnectionIni(), "[HTTP]\nURL=http://mine/");
    EXPECT_EQ(UpdaterParams().ResData(), QString::fromUtf8(Description));
    EXPECT_FALSE(UpdaterParams().isTakedServer());

    // The reference server's template file in its root.
    served->Write(refserver::TRefUpdateService::DescriptionFileName,
                  "<CLIENTUPDATE client_share_folder='\\\\file\\share' client_pathes_list=''/>");
    LoadParamsFromServer();
    EXPECT_EQ(UpdaterParams().Path(), "\\\\file\\share");
    EXPECT_EQ(UpdaterParams().ExPathes(), ""); // empty attributes are passed over

    server->service->SetDescriptionAttribute("client_update_type_default", "two");
    EXPECT_THROW(LoadParamsFromServer(), EConvertError);
}

TEST_F(ServerEngineTest, UpdateRunsOnTheUpdateServerAndSwitchesBack)
{
    TParamsScope scope;
    // The local settings name the main server; the server's text only the update server's URL.
    QTemporaryDir settings;
    const QString iniFile = settings.filePath("Tarvo2Clnt.ini");
    const QString oldIniFile = Vars().IniFileName;
    struct TRestore {
        QString Name;
        ~TRestore() { Vars().IniFileName = Name; }
    } restore{oldIniFile};
    Vars().IniFileName = iniFile;
    {
        auto ini = HttpIni(server->http.Url());
        ini->Rename(iniFile, false);
        ini->UpdateFile();
    }
    TTree updateRoot;
    TRefServer updateServer(updateRoot.Path());
    updateRoot.Write("MainController.exe", "from the update server");
    served->Write("MainController.exe", "from the main server");
    program->Write("MainController.exe", "installed");

    auto engine = Engine();
    const qsizetype logStart = LogText().size();
    engine->BeforeUpdate(); // nothing named yet: stays
    EXPECT_FALSE(engine->SwitchedToUpdateServer());

    UpdaterParams().SetConnectionIni("[HTTP]\nURL=" + updateServer.http.Url() + "\n");
    engine->BeforeUpdate();
    ASSERT_TRUE(engine->SwitchedToUpdateServer());
    EXPECT_EQ(updateServer.protocol.SessionCount(), 1);
    EXPECT_NE(&engine->Session(), &ServerSession());

    engine->UpdateFiles({"CLIENT"});
    EXPECT_EQ(program->Read("MainController.exe"), "from the update server");
    EXPECT_TRUE(server->Tasks("compare_files").isEmpty());
    EXPECT_EQ(updateServer.Tasks("compare_files").size(), 1);

    engine->AfterUpdate();
    EXPECT_FALSE(engine->SwitchedToUpdateServer());
    EXPECT_EQ(&engine->Session(), &ServerSession());
    EXPECT_EQ(updateServer.protocol.SessionCount(), 0); // logged out
    EXPECT_TRUE(ServerSession().Active());

    EXPECT_EQ(LogMessagesOf(LogText().mid(logStart)).filter(QRegularExpression("^(Update from|Switching|Open connection)")),
              QStringList({"Update from server...", "Update from server...", "Switching to update server..",
                           "Open connection...", "Switching back to main server.."}));
}

TEST_F(ServerEngineTest, UnreachableUpdateServerFailsBeforeUpdate)
{
    TParamsScope scope;
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    } // nothing listens there any more
    const auto ini = HttpIni(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    UpdaterParams().SetConnectionIni(ini->GetStrings().join('\n'));

    std::unique_ptr<TNServer> session;
    EXPECT_THROW(GetUpdateServerConnection(session), ENError);
    EXPECT_EQ(session, nullptr);
    auto engine = Engine();
    EXPECT_THROW(engine->BeforeUpdate(), ENError);
    EXPECT_FALSE(engine->SwitchedToUpdateServer());
    EXPECT_EQ(&engine->Session(), &ServerSession());
}
