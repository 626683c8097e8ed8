#include "updater/UpdateRun.h"

#include "common/Log.h"
#include "common/NError.h"
#include "common/VarsInit.h"
#include "params/UpdaterParams.h"
#include "platform/AbortRequest.h"
#include "ui/UserInterface.h"
#include "updater/ClientHandover.h"
#include "updater/engine/UpdateFromServer.h"
#include "updater/engine/UpdateFromShare.h"
#include "updater/engine/UpdaterTransaction.h"

QString SourceFolder(int kind)
{
    switch (kind) {
    case ukShare:
        return UpdaterParams().Path();
    case ukExPathes: {
        QString folder = ArgumentList().SwitchValue(QStringLiteral("/UPDATESHAREPATH"), QString());
        if (folder.isEmpty() && !ArgumentList().HasSwitch(QStringLiteral("/UPDATEMODE")))
            folder = TUpdateEngine::LookupPath(UpdaterParams().ExPathes(), false);
        return folder;
    }
    default:
        return QString();
    }
}

namespace {

void runEngine(const IUpdateEnginePtr &engine)
{
    engine->BeforeUpdate();
    struct AfterUpdate {
        IUpdateEngine &e;
        ~AfterUpdate() noexcept(false)
        {
            // An error of the update itself takes precedence over one of AfterUpdate.
            if (std::uncaught_exceptions() > 0) {
                try { e.AfterUpdate(); } catch (...) {}
            } else {
                e.AfterUpdate();
            }
        }
    } after{*engine};
    QStringList names = engine->GetResourceNames();
    const int updater = names.indexOf(QStringLiteral("UPDATER"));
    if (updater >= 0)
        names.removeAt(updater);
    engine->UpdateFiles(names);
}

} // namespace

QString ErrorText(const Exception &error)
{
    const auto *nerror = dynamic_cast<const ENError *>(&error);
    return nerror ? nerror->Msg() : error.Message();
}

TUpdateOutcome RunUpdate(bool AInteractive)
{
    const bool updateMode = ArgumentList().HasSwitch(QStringLiteral("/UPDATEMODE"));
    try {
        Log(QStringLiteral("Controller stopping..."));
        WaitForParent();
        const int kind = UpdaterParams().UpdateKind();
        const QString folder = SourceFolder(kind);
        Log(QStringLiteral("Update kind: ") + QString::number(kind));
        IUpdateEnginePtr engine;
        if (folder.isEmpty())
            engine = std::make_shared<TUpdateFromServer>();
        else
            engine = std::make_shared<TUpdateFromShare>(folder, kind == ukExPathes);
        runEngine(engine);
        // A shutdown signal during the commit let it finish; the run ends
        // here, without the client.
        platform::CheckAbort();
        if (AInteractive)
            ShowMessageBox(QStringLiteral("Процесс обновления завершен"), MB::ICONINFORMATION);
        if (updateMode && !RestartClient())
            return TUpdateOutcome::ClientNotStarted;
        return TUpdateOutcome::Updated;
    } catch (const EFolderNotRestored &e) {
        // Not a rolled-back update: the run ends with the error, and the
        // client, which may lack files, is not started. The main form's run
        // goes on; the automatic one ends, and its end reports it.
        if (!updateMode && !platform::AbortRequested())
            ShowMessageBox(ErrorText(e), MB::ICONERROR);
        throw;
    } catch (const Exception &e) {
        // Stopped by a shutdown signal: the engine has rolled back; nothing
        // is reported and the client is not started.
        if (platform::AbortRequested())
            throw;
        const QString text = ErrorText(e);
        const QString report = QStringLiteral("Ошибка в процессе обновления. ") + QStringLiteral("\n\r")
                               + QStringLiteral("Текст ошибки: ") + text;
        Log(report);
        ShowMessageBox(report, MB::ICONERROR);
        if (!updateMode)
            throw;
        RestartClient();
        return TUpdateOutcome::Failed;
    }
}
