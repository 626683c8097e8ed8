#pragma once
// Server-side services of the update engine frame: the client parameters
// that the application server hands out ("get_resource_description"), the
// session with a separate update server that those parameters may name, and
// the way every "CLIENTUPDATE" request document is run.
#include "common/XMLUtils.h"
#include "server/NServerTypes.h"

#include <QDomElement>
#include <memory>

class TNServer;

// Asks the program's session (ServerSession) for the client parameters and
// takes every non-empty attribute of the answer into UpdaterParams: the
// resource description, the server's default update kind (EConvertError when
// it is no integer), the share folder, the folder list and the update server's
// connection settings; an "ini" text inside "client_updater_params" overrides
// the latter. An answer without attributes changes nothing.
void LoadParamsFromServer();

// Takes the parameters of one "get_resource_description" answer (its root
// element) into UpdaterParams, as LoadParamsFromServer does.
void ApplyServerParams(const QDomElement &AResponse);

// A session with the update server named by UpdaterParams().ConnectionIni:
// false (Server untouched, nothing logged) when that text is empty; otherwise
// a new session initialised from CreateConnectionIniFile and opened for
// "nobody". On any error Server is null and the error is raised again.
bool GetUpdateServerConnection(std::unique_ptr<TNServer> &Server);

// A task on ASession whose document is "CLIENTUPDATE" with the action.
INServerTaskPtr NewUpdateTask(TNServer &ASession, const QString &AAction);
// Runs the task, waiting, and reads the answer with the response reader
// (warnings and hints are shown and removed); the root of the answer. Server
// errors and transport failures are raised as ENError.
TXMLRoot ExecUpdateTask(const INServerTaskPtr &ATask);
