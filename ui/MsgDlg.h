#pragma once
// The program's own message dialog as the core sees it: an icon, the message,
// details folded behind ">>", and a row of buttons with Russian captions. The
// calls go through the user-interface seam (UI().MessageDialog), so the core
// includes no widget header and tests script the answers.
//
// Results of the dialog's buttons (they differ from the standard dialog's):
// Yes 6, No 2, OK 1, Cancel 2, Abort 3, Retry 4, Ignore 5, All 12,
// No to all 13, Yes to all 14, Close 8; Escape or the close box 2.
#include "ui/UserInterface.h"

class Exception;

class TMsgDlg {
public:
    // Shows a dialog of the kind with message, details (may be empty) and buttons.
    static int ShowDlg(TMsgDlgType ADlgType, const QString &AMsg, const QString &AInfo,
                       TMsgDlgButtons AButtons);
    // An error dialog without buttons (OK and ">>" only). An ENError shows its Msg
    // and Info; a COM error whose message is an XML document shows the texts of
    // its MESSAGE and ALTERMSG elements; anything else shows its message.
    static void ShowException(const Exception &E);
    static int ShowConfirmation(const QString &AMsg, TMsgDlgButtons AButtons);
    static int ShowInformation(const QString &AMsg, TMsgDlgButtons AButtons);
    // Information with folded details and no buttons.
    static int ShowInformation(const QString &AMsg, const QString &AInfo);
    static int ShowWarning(const QString &AMsg, TMsgDlgButtons AButtons);

    // The message and details ShowException shows for E, with bare line feeds
    // turned into CR LF.
    static void ExceptionTexts(const Exception &E, QString &AMsg, QString &AInfo);
};
