#include "updater/engine/ShowProgress.h"

bool &ShowProgress()
{
    static bool showProgress = false;
    return showProgress;
}

std::unique_ptr<IProgressWindow> OpenRunProgress()
{
    if (!ShowProgress())
        return nullptr;
    std::unique_ptr<IProgressWindow> window = UI().CreateProgressWindow();
    window->SetCaption(QStringLiteral("Обновление файлов программы"));
    window->SetLabel(QStringLiteral("Процесс обновления.."));
    window->Show();
    return window;
}
