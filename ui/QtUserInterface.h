#pragma once
// The user interface on Qt widgets: the default of a program run. Message
// boxes and the standard dialog are QMessageBox windows with Russian button
// captions and the Windows results; the program's own dialogs and windows are
// TMsgDlgForm, TNErrorDlg, TProgForm and TStatusForm.
//
// The abort request (platform/AbortRequest.h) is honoured here: no box or
// dialog opens while it is pending, one that it ended raises EAbort instead
// of answering, and ProcessMessages raises EAbort after pumping.
#include "ui/UserInterface.h"

class QMessageBox;

class TQtUserInterface final : public IUserInterface {
public:
    int MessageBox(const QString &text, const QString &caption, unsigned flags) override;
    int MessageDialog(TMsgDlgType type, const QString &msg, const QString &info,
                      TMsgDlgButtons buttons) override;
    int StandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons) override;
    int ServerErrorDialog(const ServerErrorDialogData &data) override;
    // The window, or where nobody sees one (PlatformShowsWindows false) its
    // state alone (ProgressState.h).
    std::unique_ptr<IProgressWindow> CreateProgressWindow() override;
    std::shared_ptr<IStatusForm> CreateStatusForm(int flags) override;
    void ProcessMessages() override;
    // Nests: the hourglass goes when every busy scope has ended.
    void SetBusyCursor(bool busy) override;
    bool CanAskUser() const override { return true; }

private:
    int FBusyDepth = 0;
};

// Ends every modal loop at once (main thread): each visible modal dialog is
// rejected and every running event loop, the application's included, is
// told to exit. For the shutdown signal.
void EndModalLoops();

// False on the platforms that draw into memory alone (offscreen, minimal):
// nobody sees their windows.
bool PlatformShowsWindows();
