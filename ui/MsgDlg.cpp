/*
 * Turns messages and exceptions into calls of UI().MessageDialog. The other Show methods all end
 * in ShowDlg, which hands back the dialog's result; ShowException first splits the exception into
 * message and details with ExceptionTexts and drops the result.
 */
#include "ui/MsgDlg.h"

#include "base/Exception.h"
#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "common/XMLUtils.h"

int TMsgDlg::ShowDlg(TMsgDlgType ADlgType, const QString &AMsg, const QString &AInfo,
                     TMsgDlgButtons AButtons)
{
    return UI().MessageDialog(ADlgType, AMsg, AInfo, AButtons);
}

void TMsgDlg::ExceptionTexts(const Exception &E, QString &AMsg, QString &AInfo)
{
    AMsg = E.Message();
    AInfo.clear();
    if (dynamic_cast<const EOleSysError *>(&E)) {
        // A server error that travelled as a COM error carries its document.
        const TXMLRoot root = LoadXMLElement(E.Message(), false);
        // When the text does not load as a document, the message set above stays and the details
        // stay empty.
        if (!root.isNull()) {
            AMsg = FindChildElement(root, QStringLiteral("MESSAGE")).text();
            AInfo = FindChildElement(root, QStringLiteral("ALTERMSG")).text();
        }
    } else if (const auto *ne = dynamic_cast<const ENError *>(&E)) {
        AMsg = ne->Msg();
        AInfo = ne->Info();
    }
    // Done after the branches, so that texts from a document, an ENError or a plain exception all
    // get the same line breaks.
    AMsg = NormalizeLineBreaks(AMsg);
    AInfo = NormalizeLineBreaks(AInfo);
}

void TMsgDlg::ShowException(const Exception &E)
{
    QString msg, info;
    ExceptionTexts(E, msg, info);
    ShowDlg(TMsgDlgType::mtError, msg, info, 0);
}

int TMsgDlg::ShowConfirmation(const QString &AMsg, TMsgDlgButtons AButtons)
{
    return ShowDlg(TMsgDlgType::mtConfirmation, AMsg, QString(), AButtons);
}

int TMsgDlg::ShowInformation(const QString &AMsg, TMsgDlgButtons AButtons)
{
    return ShowDlg(TMsgDlgType::mtInformation, AMsg, QString(), AButtons);
}

int TMsgDlg::ShowInformation(const QString &AMsg, const QString &AInfo)
{
    return ShowDlg(TMsgDlgType::mtInformation, AMsg, AInfo, 0);
}

int TMsgDlg::ShowWarning(const QString &AMsg, TMsgDlgButtons AButtons)
{
    return ShowDlg(TMsgDlgType::mtWarning, AMsg, QString(), AButtons);
}
