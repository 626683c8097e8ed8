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
