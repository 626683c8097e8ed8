#include "ui/Dlgs.h"

#include "base/Exception.h"

namespace {

int show(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons)
{
    return UI().StandardDialog(type, msg, buttons);
}

void notice(TMsgDlgType type, const QString &msg, bool abortMode)
{
    show(type, msg, Btn(mbOK));
    if (abortMode)
        throw EAbort();
}

} // namespace

QString TDlg::Format(const QString &AFormat, const QVariantList &AArgs)
{
    QString result;
    result.reserve(AFormat.size());
    for (qsizetype i = 0; i < AFormat.size(); ++i) {
        const QChar c = AFormat.at(i);
        if (c == QLatin1Char('%') && i + 1 < AFormat.size() && AFormat.at(i + 1).isDigit()) {
            // Two digits when the second names an argument, as QString::arg reads them.
            qsizetype len = 1;
            int n = AFormat.at(i + 1).digitValue();
            if (i + 2 < AFormat.size() && AFormat.at(i + 2).isDigit()) {
                const int two = n * 10 + AFormat.at(i + 2).digitValue();
                if (two >= 1 && two <= AArgs.size()) {
                    n = two;
                    len = 2;
                }
            }
            if (n >= 1 && n <= AArgs.size()) {
                result += AArgs.at(n - 1).toString();
                i += len;
                continue;
            }
        }
        result += c;
    }
    return result;
}

int TDlg::MsgBox(const QString &AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons)
{
    if (AButtons == 0)
        AButtons = ADlgType == TMsgDlgType::mtConfirmation ? Btn(mbYes) | Btn(mbNo) : Btn(mbOK);
    return show(ADlgType, AMsg, AButtons);
}

int TDlg::MsgBox(const QString &AFormat, const QVariantList &AArgs, TMsgDlgType ADlgType,
                 TMsgDlgButtons AButtons)
{
    return MsgBox(Format(AFormat, AArgs), ADlgType, AButtons);
}

int TDlg::YesNoCancel(const QString &AMsg)
{
    return show(TMsgDlgType::mtConfirmation, AMsg, Btn(mbYes) | Btn(mbNo) | Btn(mbCancel));
}

int TDlg::YesNoCancel(const QString &AFormat, const QVariantList &AArgs)
{
    return YesNoCancel(Format(AFormat, AArgs));
}

bool TDlg::Confirm(const QString &AMsg, bool ACancelBtn)
{
    TMsgDlgButtons buttons = Btn(mbYes) | Btn(mbNo);
    if (ACancelBtn)
        buttons |= Btn(mbCancel);
    const int result = show(TMsgDlgType::mtConfirmation, AMsg, buttons);
    if (result == mrCancel)
        throw EAbort();
    return result == mrYes || result == mrOk;
}

bool TDlg::Confirm(const QString &AFormat, const QVariantList &AArgs, bool ACancelBtn)
{
    return Confirm(Format(AFormat, AArgs), ACancelBtn);
}

void TDlg::Info(const QString &AMsg, bool AbortMode)
{
    notice(TMsgDlgType::mtInformation, AMsg, AbortMode);
}

void TDlg::Info(const QString &AFormat, const QVariantList &AArgs, bool AbortMode)
{
    Info(Format(AFormat, AArgs), AbortMode);
}

void TDlg::Warn(const QString &AMsg, bool AbortMode)
{
    notice(TMsgDlgType::mtWarning, AMsg, AbortMode);
}

void TDlg::Warn(const QString &AFormat, const QVariantList &AArgs, bool AbortMode)
{
    Warn(Format(AFormat, AArgs), AbortMode);
}

void TDlg::Error(const QString &AMsg, bool AbortMode)
{
    notice(TMsgDlgType::mtError, AMsg, AbortMode);
}

void TDlg::Error(const QString &AFormat, const QVariantList &AArgs, bool AbortMode)
{
    Error(Format(AFormat, AArgs), AbortMode);
}
