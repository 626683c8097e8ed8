#pragma once
// Captions, results and names shared by the dialogs, the Qt user interface
// and the unattended one. No widgets here: the unattended mode must describe a
// dialog exactly as the real one would show it.
#include "ui/UserInterface.h"

#include <QList>

// The program's own message dialog (TMsgDlg): caption and modal result of
// each button of the row. Note that its No and Cancel both read "Нет" and give 2.
QString MsgDlgButtonCaption(TMsgDlgBtn button);
int MsgDlgButtonResult(TMsgDlgBtn button);

// The platform's standard message dialog (TDlg): caption and modal result.
QString StandardButtonCaption(TMsgDlgBtn button);
int StandardButtonResult(TMsgDlgBtn button);
// The standard dialog's caption for a kind; the application title for mtCustom.
QString StandardDialogCaption(TMsgDlgType type);

// Captions of the message box buttons by result (IDOK..IDNO).
QString MessageBoxButtonCaption(int id);

// Names for log lines: "warning", "error", "information", "confirmation",
// "custom"; a message box is named after its icon ("message" without one).
QString DlgTypeName(TMsgDlgType type);
QString MessageBoxKindName(unsigned flags);
// "OK", "Cancel", "Yes", "No", ... of a message box result.
QString MessageBoxResultName(int id);
// "Yes", "No", "OK", "Cancel", "Abort", ..., "Yes to all", "Help", "Close".
QString DlgButtonName(TMsgDlgBtn button);

// The buttons of a set, in the platform's order.
QList<TMsgDlgBtn> DlgButtons(TMsgDlgButtons buttons);
