#pragma once
// The program-wide flag that lets the engines show their progress window,
// and that window as both engines open it for a run.
#include "ui/UserInterface.h"

#include <memory>

// False at program start; the update run sets it before any update runs.
bool &ShowProgress();

// The run's progress window, shown with its caption "Обновление файлов
// программы" and label "Процесс обновления.."; null when ShowProgress is
// false.
std::unique_ptr<IProgressWindow> OpenRunProgress();

// Every file is in its staged place and the commit follows: the window (when
// there is one) says "Процесс обновления.." again over a bar that runs
// without a position, instead of a full bar beside the last file's name.
void ShowCommitting(IProgressWindow *window);

// Closes the window held in window when the scope ends, whatever happens.
class TRunProgressScope {
public:
    explicit TRunProgressScope(std::unique_ptr<IProgressWindow> &window) : FWindow(window) {}
    ~TRunProgressScope() { FWindow.reset(); }
    TRunProgressScope(const TRunProgressScope &) = delete;
    TRunProgressScope &operator=(const TRunProgressScope &) = delete;

private:
    std::unique_ptr<IProgressWindow> &FWindow;
};
