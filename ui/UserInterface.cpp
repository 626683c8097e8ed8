/*
 * Gives the program its one way to the user: UI() returns the installed interface or, with none
 * installed, a silent one that answers by itself. TLoggedUserInterface takes each answer from a
 * virtual Answer method, which by default asks the wrapped interface and finds a name for the
 * result, then logs one line and returns the number unchanged. The windowless progress and status
 * objects only keep values, so that callers can read back what they set.
 */
#include "ui/UserInterface.h"

#include "common/Log.h"
#include "ui/DialogTexts.h"
#include "ui/IStatusForm.h"
#include "ui/UnattendedUserInterface.h"

namespace {

// Stands in for the progress window where none is shown: steps are counted, texts and file bytes
// dropped.
class TNoProgressWindow final : public IProgressWindow {
public:
    void SetCaption(const QString &) override {}
    void SetLabel(const QString &) override {}
    // Steps past FMax start again at 0: with Max 3 the positions run 1, 2, 3, 0, 1. A Max lowered
    // below the position also leads to 0 at the next step.
    void SetStatus(const QString &) override { FPosition = FPosition + 1 > FMax ? 0 : FPosition + 1; }
    void SetMax(int max) override { FMax = max; }
    int Max() const override { return FMax; }
    int Position() const override { return FPosition; }
    void Show() override {}
    void SetFileBytes(qint64) override {}
    void SetBusy() override {}

private:
    int FMax = 100;
    int FPosition = 0;
};

// Starts with the same values as TStatusForm (marquee, Max 100, Position 0) and stores what it is
// given without clamping, so the getters answer alike for both.
class TNoStatusForm final : public IStatusForm {
public:
    QString GetCaption() const override { return FCaption; }
    void SetCaption(const QString &c) override { FCaption = c; }
    QString GetInfo() const override { return FInfo; }
    void SetInfo(const QString &i) override { FInfo = i; }
    bool GetProgressMode() const override { return FProgressMode; }
    void SetProgressMode(bool d) override { FProgressMode = d; }
    int GetMax() const override { return FMax; }
    void SetMax(int m) override { FMax = m; }
    int GetPosition() const override { return FPosition; }
    void SetPosition(int p) override { FPosition = p; }
    // Returns at once with the value of mrClose, which a caller can tell from "Скрыть" (1) and
    // "Отмена" (2).
    int ShowModal() override { return 8; }
    void Show() override {}
    void Hide() override {}
    void Close() override {}
    void setModal() override {}
    void unsetModal() override {}

private:
    QString FCaption, FInfo;
    bool FProgressMode = false;
    int FMax = 100, FPosition = 0;
};

// Answers every window without showing it, as the unattended mode does (but
// without logging): OK for notices, No for questions.
class TSilentUserInterface final : public IUserInterface {
public:
    int MessageBox(const QString &, const QString &, unsigned flags) override
    {
        // Shares the unattended rules: flags 0x24 (YESNO with ICONQUESTION) are masked to 0x04 and
        // give IDNO, 7.
        return TUnattendedUserInterface::MessageBoxAnswer(flags).Result;
    }
    int MessageDialog(TMsgDlgType, const QString &, const QString &, TMsgDlgButtons b) override
    {
        return TUnattendedUserInterface::MessageDialogAnswer(b).Result;
    }
    int StandardDialog(TMsgDlgType, const QString &, TMsgDlgButtons b) override
    {
        return TUnattendedUserInterface::StandardDialogAnswer(b).Result;
    }
    // The same 2 as the unattended answer, whatever CanIgnore and CanIgnoreAll say.
    int ServerErrorDialog(const ServerErrorDialogData &) override { return mrCancel; }
    std::unique_ptr<IProgressWindow> CreateProgressWindow() override { return std::make_unique<TNoProgressWindow>(); }
    std::shared_ptr<IStatusForm> CreateStatusForm(int) override { return std::make_shared<TNoStatusForm>(); }
    void ProcessMessages() override {}
    void SetBusyCursor(bool) override {}
    bool CanAskUser() const override { return false; }
};

TSilentUserInterface &silent()
{
    // Built on first use, so UI() also works when called during static initialisation.
    static TSilentUserInterface instance;
    return instance;
}

// Not owned; null means that the silent implementation answers.
IUserInterface *g_ui = nullptr;

} // namespace

namespace {

QString oneLine(QString text)
{
    // The pair goes first, or one Windows line break would be written as two "\n" marks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}

// The button of the set that gives result; Escape (or the close box) where
// none does. No and Cancel of the program's own dialog both give 2: the first
// in the platform's order is named.
TWindowAnswer dialogAnswer(TMsgDlgButtons buttons, int result, int (*resultOf)(TMsgDlgBtn))
{
    // An empty set has no button to find, yet such a dialog can end with mrOk; it is named OK
    // instead of by its number.
    if (buttons == 0 && result == mrOk)
        return {result, DlgButtonName(mbOK)};
    for (TMsgDlgBtn b : DlgButtons(buttons))
        if (resultOf(b) == result)
            return {result, DlgButtonName(b)};
    // For example, 2 from a set with neither No nor Cancel becomes "Escape", and an unmatched 8
    // becomes "8".
    return {result, result == mrCancel ? QStringLiteral("Escape") : QString::number(result)};
}

QString serverErrorAnswerName(int result)
{
    switch (result) {
    case mrYes: return QStringLiteral("Yes (ignore)");
    case mrYesToAll: return QStringLiteral("Yes to all (ignore all)");
    // Takes 2 and any other value, so an unexpected result is never logged as an ignored error.
    default: return QStringLiteral("No (do not ignore)");
    }
}

} // namespace

QString TLoggedUserInterface::LogLine(const QString &mode, const QString &kind, const QString &caption,
                                      const QString &text, const QString &details, const TWindowAnswer &answer)
{
    // All four texts go in by one arg call, so a "%1" inside a message is not replaced by a later
    // argument. For the same reason the answer is formatted separately and appended. Mode Shown,
    // kind server error, caption App, text "Bad", details "x" and result 2 give: Shown server
    // error "App": Bad | details: x -> No (do not ignore) (2).
    QString line = QStringLiteral("%1 %2 \"%3\": %4").arg(mode, kind, oneLine(caption), oneLine(text));
    if (!details.isEmpty())
        line += QStringLiteral(" | details: ") + oneLine(details);
    return line + QStringLiteral(" -> %1 (%2)").arg(answer.Name).arg(answer.Result);
}

int TLoggedUserInterface::MessageBox(const QString &text, const QString &caption, unsigned flags)
{
    // Logging waits for the answer because the line contains it. If answering throws, as with
    // EAbort, no line is written; the three dialogs below work the same way.
    const TWindowAnswer answer = AnswerMessageBox(text, caption, flags);
    Log(LogLine(FMode, MessageBoxKindName(flags), caption, text, QString(), answer));
    return answer.Result;
}

int TLoggedUserInterface::MessageDialog(TMsgDlgType type, const QString &msg, const QString &info,
                                        TMsgDlgButtons buttons)
{
    const TWindowAnswer answer = AnswerMessageDialog(type, msg, info, buttons);
    Log(LogLine(FMode, DlgTypeName(type), ApplicationTitle(), msg, info, answer));
    return answer.Result;
}

int TLoggedUserInterface::StandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons)
{
    const TWindowAnswer answer = AnswerStandardDialog(type, msg, buttons);
    Log(LogLine(FMode, DlgTypeName(type), StandardDialogCaption(type), msg, QString(), answer));
    return answer.Result;
}

int TLoggedUserInterface::ServerErrorDialog(const ServerErrorDialogData &data)
{
    const TWindowAnswer answer = AnswerServerErrorDialog(data);
    // ExInfo becomes the details part; ResponseData is not put into the line.
    Log(LogLine(FMode, QStringLiteral("server error"), ApplicationTitle(), data.Message, data.ExInfo, answer));
    return answer.Result;
}

TWindowAnswer TLoggedUserInterface::AnswerMessageBox(const QString &text, const QString &caption, unsigned flags)
{
    const int id = FInner.MessageBox(text, caption, flags);
    // Box results differ for each button, so the name follows from the id without knowing the
    // button set.
    return {id, MessageBoxResultName(id)};
}

TWindowAnswer TLoggedUserInterface::AnswerMessageDialog(TMsgDlgType type, const QString &msg, const QString &info,
                                                        TMsgDlgButtons buttons)
{
    // The mapping must be the one this dialog uses for its results; with StandardButtonResult the
    // log could name a wrong button.
    return dialogAnswer(buttons, FInner.MessageDialog(type, msg, info, buttons), MsgDlgButtonResult);
}

TWindowAnswer TLoggedUserInterface::AnswerStandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons)
{
    return dialogAnswer(buttons, FInner.StandardDialog(type, msg, buttons), StandardButtonResult);
}

TWindowAnswer TLoggedUserInterface::AnswerServerErrorDialog(const ServerErrorDialogData &data)
{
    const int result = FInner.ServerErrorDialog(data);
    return {result, serverErrorAnswerName(result)};
}

IUserInterface &UI()
{
    // Looked up on every call, so a newly installed interface takes effect at the next UI().
    return g_ui ? *g_ui : silent();
}

IUserInterface *SetUserInterface(IUserInterface *ui)
{
    // Handing back the old pointer lets a caller put it back later; passing null returns to the
    // silent answers. The installed object must live until it is replaced.
    IUserInterface *previous = g_ui;
    g_ui = ui;
    return previous;
}

int ShowMessageBox(const QString &text, unsigned flags)
{
    return UI().MessageBox(text, ApplicationTitle(), flags);
}
