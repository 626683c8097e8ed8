/*
 * Opens the run's progress window if the process-wide flag is set, and puts its label back to the
 * general text for the commit.
 */
#include "updater/engine/ShowProgress.h"

bool &ShowProgress()
{
    static bool showProgress = false;
    return showProgress;
}

namespace {

QString runStatus()
{
    return QStringLiteral("Процесс обновления..");
}

} // namespace

std::unique_ptr<IProgressWindow> OpenRunProgress()
{
    if (!ShowProgress())
        return nullptr;
    std::unique_ptr<IProgressWindow> window = UI().CreateProgressWindow();
    window->SetCaption(QStringLiteral("Обновление файлов программы"));
    window->SetLabel(runStatus());
    window->Show();
    return window;
}

void ShowCommitting(IProgressWindow *window)
{
    // OpenRunProgress gives null when the flag is off.
    if (!window)
        return;
    window->SetLabel(runStatus());
    window->SetBusy();
}
