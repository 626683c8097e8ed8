#pragma once
// The unattended mode: nobody watches the screen, so no modal window may wait
// for a click. Every message box and dialog is written to the log as one line
// (kind, caption, text, answer) and answered at once: notices with OK, every
// question with No (or Cancel where there is no No), the server error dialog
// with 2 (do not ignore). So nothing is repeated and no error is ignored
// without a person. Progress and status windows go to the wrapped interface:
// they appear where there is a display and wait for nobody.
#include "ui/UserInterface.h"

struct TUnattendedAnswer {
    int Result;
    QString Name;                        // "OK", "No", "Cancel", ...
};

class TUnattendedUserInterface final : public IUserInterface {
public:
    // inner is not owned and must outlive this object.
    explicit TUnattendedUserInterface(IUserInterface &inner) : FInner(inner) {}

    // The answers given, shared with the scripted test interface.
    static TUnattendedAnswer MessageBoxAnswer(unsigned flags);
    static TUnattendedAnswer MessageDialogAnswer(TMsgDlgButtons buttons);  // TMsgDlg results
    static TUnattendedAnswer StandardDialogAnswer(TMsgDlgButtons buttons); // TDlg results
    static TUnattendedAnswer ServerErrorDialogAnswer();

    int MessageBox(const QString &text, const QString &caption, unsigned flags) override;
    int MessageDialog(TMsgDlgType type, const QString &msg, const QString &info,
                      TMsgDlgButtons buttons) override;
    int StandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons) override;
    int ServerErrorDialog(const ServerErrorDialogData &data) override;

    std::unique_ptr<IProgressWindow> CreateProgressWindow() override { return FInner.CreateProgressWindow(); }
    std::shared_ptr<IStatusForm> CreateStatusForm(int flags) override { return FInner.CreateStatusForm(flags); }
    void ProcessMessages() override { FInner.ProcessMessages(); }
    void SetBusyCursor(bool busy) override { FInner.SetBusyCursor(busy); }
    bool CanAskUser() const override { return false; }

    // The log line of one answered window: line breaks of the texts are
    // written as "\n" so that the entry stays on one line.
    static QString LogLine(const QString &kind, const QString &caption, const QString &text,
                           const QString &details, const TUnattendedAnswer &answer);

private:
    IUserInterface &FInner;
};
