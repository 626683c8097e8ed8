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

#include <new>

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

// An error as the log shows it: class name and message.
QString describe(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const Exception *>(&error))
        return e->ClassName() + QStringLiteral(": ") + e->Message();
    if (dynamic_cast<const std::bad_alloc *>(&error))
        return QStringLiteral("Недостаточно памяти (std::bad_alloc)");
    return QString::fromUtf8(error.what());
}

void runEngine(const IUpdateEnginePtr &engine)
{
    engine->BeforeUpdate();
    struct AfterUpdate {
        IUpdateEngine &e;
        ~AfterUpdate() noexcept(false)
        {
            // An error of the update itself takes precedence over one of
            // AfterUpdate, which is only logged.
            if (std::uncaught_exceptions() > 0) {
                try {
                    e.AfterUpdate();
                } catch (const std::exception &error) {
                    LogDiagnostic(QStringLiteral("Switching back after the failed update failed too: ")
                                  + describe(error));
                } catch (...) {
                    LogDiagnostic(QStringLiteral("Switching back after the failed update failed too."));
                }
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
        // Once every new file is in place the update has happened: the old
        // files go after the client has been started again, when this ends.
        const TOldFilesRemoval oldFilesRemoval;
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
    } catch (const std::exception &e) {
        // Stopped by a shutdown signal: the engine has rolled back; nothing
        // is reported and the client is not started.
        if (platform::AbortRequested())
            throw;
        // The standard library's errors (an allocation that failed) are
        // reported like ours, with their own text.
        const auto *own = dynamic_cast<const Exception *>(&e);
        const QString text = own ? ErrorText(*own) : describe(e);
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
