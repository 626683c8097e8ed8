/*
 * Builds and runs the CLIENTUPDATE requests and carries the answer's settings into the
 * process-wide UpdaterParams. LoadParamsFromServer chains the steps: make the task, run it, apply
 * the root element of the answer. GetUpdateServerConnection reads the connection text back from
 * UpdaterParams, so the parameters must be applied before it for the server's choice to count.
 */
#include "updater/engine/ServerParams.h"

#include "common/Conversions.h"
#include "common/Log.h"
#include "common/MemIniFile.h"
#include "common/NXMLUtils.h"
#include "params/UpdaterParams.h"
#include "server/NServerExec.h"
#include "server/NServerMain.h"
#include "server/NServerResponse.h"

INServerTaskPtr NewUpdateTask(TNServer &ASession, const QString &AAction)
{
    return ASession.GetNServerTaskIntf(1, QStringLiteral("CLIENTUPDATE"), AAction);
}

TXMLRoot ExecUpdateTask(const INServerTaskPtr &ATask)
{
    QString data;
    ATask->Exec(data);
    TXMLRoot response;
    ReadResponse(data, response);
    return response;
}

void ApplyServerParams(const QDomElement &AResponse)
{
    TUpdaterParams &params = UpdaterParams();
    QString value;
    if (GetAttrNonEmpty(AResponse, QStringLiteral("client_resource_description"), value))
        params.SetResData(ReplaceLineBreakEntities(value, true));
    if (GetAttrNonEmpty(AResponse, QStringLiteral("client_update_type_default"), value)) {
        // StrToInt raises before either setter runs, so the flag below is set only along with a
        // parsed kind; the resource description is already stored by then.
        params.SetServerUpdateKind(StrToInt(value));
        params.SetTakedServer(true);
    }
    if (GetAttrNonEmpty(AResponse, QStringLiteral("client_share_folder"), value))
        params.SetPath(value);
    if (GetAttrNonEmpty(AResponse, QStringLiteral("client_pathes_list"), value))
        params.SetExPathes(value);
    if (GetAttrNonEmpty(AResponse, QStringLiteral("update_server_ini"), value))
        params.SetConnectionIni(value);

    QString updaterParams;
    // Must stay after update_server_ini: both end in SetConnectionIni, and the later call wins.
    if (GetChildNodeText(AResponse, QStringLiteral("client_updater_params"), updaterParams)
        && !updaterParams.isEmpty()) {
        const TXMLRoot root = LoadXMLRoot(updaterParams);
        QString ini;
        if (GetChildNodeText(root, QStringLiteral("ini"), ini) && !ini.isEmpty())
            params.SetConnectionIni(ini);
    }
}

void LoadParamsFromServer()
{
    ApplyServerParams(ExecUpdateTask(NewUpdateTask(ServerSession(), QStringLiteral("get_resource_description"))));
}

bool GetUpdateServerConnection(std::unique_ptr<TNServer> &Server)
{
    if (UpdaterParams().ConnectionIni().isEmpty())
        return false;
    Log(QStringLiteral("Switching to update server.."));
    try {
        Server = std::make_unique<TNServer>();
        {
            // Init gets a bare pointer to settings that are freed at the end of this block, before
            // the connection is opened.
            const std::unique_ptr<TMemIniFile> settings = UpdaterParams().CreateConnectionIniFile();
            Server->Init(settings.get());
        }
        Log(QStringLiteral("Open connection..."));
        Server->OpenNoBody();
    } catch (...) {
        // The caller's pointer was filled before Init, so a session that failed to open is dropped
        // here.
        Server.reset();
        throw;
    }
    return true;
}
