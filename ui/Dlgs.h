#pragma once
// Static shortcuts over the platform's standard message dialog, reached
// through the user-interface seam (UI().StandardDialog). Results are the
// modal results mrYes (6), mrNo (7), mrOk (1), mrCancel (2), ...
//
// Every function has a twin that formats the message first: placeholders %1,
// %2, ... are replaced by the arguments in one pass, so an argument that itself
// contains "%1" is not expanded again. Two digits name an argument only when
// there are that many ("%10" with one argument is the first one and a "0");
// a placeholder without an argument stays as it is.
//
// The silent abort (EAbort) unwinds the caller without any further message.
#include "ui/UserInterface.h"

#include <QVariantList>

class TDlg {
public:
    // Buttons empty: Yes+No for a confirmation, OK otherwise.
    static int MsgBox(const QString &AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons = 0);
    static int MsgBox(const QString &AFormat, const QVariantList &AArgs, TMsgDlgType ADlgType,
                      TMsgDlgButtons AButtons = 0);

    // Confirmation with Yes, No and Cancel.
    static int YesNoCancel(const QString &AMsg);
    static int YesNoCancel(const QString &AFormat, const QVariantList &AArgs);

    // Confirmation with Yes and No (and Cancel when ACancelBtn): true for Yes or
    // OK, false otherwise; Cancel throws EAbort.
    static bool Confirm(const QString &AMsg, bool ACancelBtn = false);
    static bool Confirm(const QString &AFormat, const QVariantList &AArgs, bool ACancelBtn = false);

    // Notices with OK; AbortMode throws EAbort after the dialog.
    static void Info(const QString &AMsg, bool AbortMode = false);
    static void Info(const QString &AFormat, const QVariantList &AArgs, bool AbortMode = false);
    static void Warn(const QString &AMsg, bool AbortMode = false);
    static void Warn(const QString &AFormat, const QVariantList &AArgs, bool AbortMode = false);
    static void Error(const QString &AMsg, bool AbortMode = false);
    static void Error(const QString &AFormat, const QVariantList &AArgs, bool AbortMode = false);

    // The one-pass %1..%99 substitution used by the twins.
    static QString Format(const QString &AFormat, const QVariantList &AArgs);
};
