#include "ui/UnattendedUserInterface.h"

#include "ui/DialogTexts.h"

namespace {

// The answer a dialog of the given buttons gets: the negative one first, then
// the one that ends without effect; a set with only positive choices is
// answered as Escape would be.
TUnattendedAnswer dialogAnswer(TMsgDlgButtons buttons, int (*result)(TMsgDlgBtn))
{
    for (TMsgDlgBtn b : {mbNo, mbCancel, mbNoToAll, mbAbort, mbClose, mbOK})
        if (buttons & Btn(b))
            return {result(b), DlgButtonName(b)};
    if (buttons == 0)
        return {mrOk, QStringLiteral("OK")};
    return {mrCancel, QStringLiteral("Escape")};
}

} // namespace

TUnattendedAnswer TUnattendedUserInterface::MessageBoxAnswer(unsigned flags)
{
    int id = IDOK;
    switch (flags & MB::BUTTONMASK) {
    case MB::OK: id = IDOK; break;
    case MB::YESNO:
    case MB::YESNOCANCEL: id = IDNO; break;
    case MB::ABORTRETRYIGNORE: id = IDABORT; break;
    default: id = IDCANCEL; break; // OKCANCEL, RETRYCANCEL and the rest
    }
    return {id, MessageBoxResultName(id)};
}

TUnattendedAnswer TUnattendedUserInterface::MessageDialogAnswer(TMsgDlgButtons buttons)
{
    return dialogAnswer(buttons, MsgDlgButtonResult);
}

TUnattendedAnswer TUnattendedUserInterface::StandardDialogAnswer(TMsgDlgButtons buttons)
{
    return dialogAnswer(buttons, StandardButtonResult);
}

TUnattendedAnswer TUnattendedUserInterface::ServerErrorDialogAnswer()
{
    return {mrCancel, QStringLiteral("No (do not ignore)")};
}
