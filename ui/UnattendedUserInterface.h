#pragma once
// The unattended mode: nobody watches the screen, so no modal window may wait
// for a click. Every message box and dialog is written to the log as one line
// ("Unattended <kind> ...", see TLoggedUserInterface) and answered at once:
// notices with OK, every question with No (or Cancel where there is no No),
// the server error dialog with 2 (do not ignore). So nothing is repeated and
// no error is ignored without a person. Progress and status windows go to the
// wrapped interface: they appear where there is a display and wait for nobody.
#include "ui/UserInterface.h"

using TUnattendedAnswer = TWindowAnswer;

class TUnattendedUserInterface final : public TLoggedUserInterface {
public:
    // inner is not owned and must outlive this object.
    explicit TUnattendedUserInterface(IUserInterface &inner)
        : TLoggedUserInterface(inner, QStringLiteral("Unattended")) {}

    // The answers given, shared with the scripted test interface.
    static TUnattendedAnswer MessageBoxAnswer(unsigned flags);
    static TUnattendedAnswer MessageDialogAnswer(TMsgDlgButtons buttons);  // TMsgDlg results
    static TUnattendedAnswer StandardDialogAnswer(TMsgDlgButtons buttons); // TDlg results
    static TUnattendedAnswer ServerErrorDialogAnswer();

    bool CanAskUser() const override { return false; }

protected:
    TWindowAnswer AnswerMessageBox(const QString &, const QString &, unsigned flags) override
    {
        return MessageBoxAnswer(flags);
    }
    TWindowAnswer AnswerMessageDialog(TMsgDlgType, const QString &, const QString &, TMsgDlgButtons buttons) override
    {
        return MessageDialogAnswer(buttons);
    }
    TWindowAnswer AnswerStandardDialog(TMsgDlgType, const QString &, TMsgDlgButtons buttons) override
    {
        return StandardDialogAnswer(buttons);
    }
    TWindowAnswer AnswerServerErrorDialog(const ServerErrorDialogData &) override { return ServerErrorDialogAnswer(); }
};
