#include "ui/UnattendedUserInterface.h"

#include "common/Log.h"
#include "ui/DialogTexts.h"

namespace {

QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}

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

QString TUnattendedUserInterface::LogLine(const QString &kind, const QString &caption,
                                          const QString &text, const QString &details,
                                          const TUnattendedAnswer &answer)
{
    QString line = QStringLiteral("Unattended %1 \"%2\": %3").arg(kind, oneLine(caption), oneLine(text));
    if (!details.isEmpty())
        line += QStringLiteral(" | details: ") + oneLine(details);
    return line + QStringLiteral(" -> %1 (%2)").arg(answer.Name).arg(answer.Result);
}

int TUnattendedUserInterface::MessageBox(const QString &text, const QString &caption, unsigned flags)
{
    const TUnattendedAnswer answer = MessageBoxAnswer(flags);
    Log(LogLine(MessageBoxKindName(flags), caption, text, QString(), answer));
    return answer.Result;
}

int TUnattendedUserInterface::MessageDialog(TMsgDlgType type, const QString &msg, const QString &info,
                                            TMsgDlgButtons buttons)
{
    const TUnattendedAnswer answer = MessageDialogAnswer(buttons);
    Log(LogLine(DlgTypeName(type), ApplicationTitle(), msg, info, answer));
    return answer.Result;
}

int TUnattendedUserInterface::StandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons)
{
    const TUnattendedAnswer answer = StandardDialogAnswer(buttons);
    Log(LogLine(DlgTypeName(type), StandardDialogCaption(type), msg, QString(), answer));
    return answer.Result;
}

int TUnattendedUserInterface::ServerErrorDialog(const ServerErrorDialogData &data)
{
    const TUnattendedAnswer answer = ServerErrorDialogAnswer();
    Log(LogLine(QStringLiteral("server error"), ApplicationTitle(), data.Message, data.ExInfo, answer));
    return answer.Result;
}
