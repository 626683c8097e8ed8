/*
 * Stands in for the program's user interface while a test runs. TScriptedUserInterface installs
 * itself on construction and keeps the pointer it displaced; the destructor puts that back, so
 * nested instances must end in reverse order. The four dialog methods fill a TUiCall and hand it,
 * with the unattended result, to answer(), which picks the reply and stores the call. Progress
 * windows write into records, and status forms into themselves, while the interface holds a shared
 * reference to both.
 */
#include "support/ScriptedUserInterface.h"

#include "ui/UnattendedUserInterface.h"

namespace {

// Keeps the record in step with the window; the record outlives it.
class TScriptedProgressWindow final : public IProgressWindow {
public:
    explicit TScriptedProgressWindow(std::shared_ptr<TProgressRecord> record) : FRecord(std::move(record)) {}
    // The interface still holds the record when this runs, so a test can check that the code under
    // test released its window.
    ~TScriptedProgressWindow() override { FRecord->Destroyed = true; }

    void SetCaption(const QString &caption) override { FRecord->Caption = caption; }
    void SetLabel(const QString &text) override { FRecord->Label = text; }
    // With Max 2 the positions run 1, 2, 0, 1. The step count that SetFileBytes and SetBusy note
    // is the length of Statuses, which keeps growing when the position wraps.
    void SetStatus(const QString &text) override
    {
        // The bar's step: past the maximum it starts again from the beginning.
        FRecord->Position = FRecord->Position + 1 > FRecord->Max ? 0 : FRecord->Position + 1;
        FRecord->Label = text;
        FRecord->Statuses.append(text);
    }
    void SetMax(int max) override { FRecord->Max = max; }
    int Max() const override { return FRecord->Max; }
    int Position() const override { return FRecord->Position; }
    void Show() override { FRecord->Shown = true; }
    // Bytes reported after two SetStatus calls are stored as {2, bytes}.
    void SetFileBytes(qint64 bytes) override { FRecord->FileBytes.append({FRecord->Statuses.size(), bytes}); }
    // A repeated call moves the mark; busy before the first status gives 0, distinct from the
    // initial -1.
    void SetBusy() override { FRecord->BusyAfter = FRecord->Statuses.size(); }

private:
    std::shared_ptr<TProgressRecord> FRecord;
};

} // namespace

void TScriptedStatusForm::SetCaption(const QString &caption)
{
    FCaption = caption;
    Calls.append(QStringLiteral("SetCaption(%1)").arg(caption));
}

void TScriptedStatusForm::SetInfo(const QString &info)
{
    FInfo = info;
    Calls.append(QStringLiteral("SetInfo(%1)").arg(info));
}

void TScriptedStatusForm::SetProgressMode(bool determinate)
{
    FProgressMode = determinate;
    Calls.append(QStringLiteral("SetProgressMode(%1)").arg(determinate ? 1 : 0));
}

void TScriptedStatusForm::SetMax(int max)
{
    FMax = max;
    Calls.append(QStringLiteral("SetMax(%1)").arg(max));
}

void TScriptedStatusForm::SetPosition(int position)
{
    FPosition = position;
    Calls.append(QStringLiteral("SetPosition(%1)").arg(position));
}

// Returns at once and leaves Visible alone. The answer queue is shared by the forms of one
// interface, so results go out in the order of the ShowModal calls, whichever form makes them.
int TScriptedStatusForm::ShowModal()
{
    Calls.append(QStringLiteral("ShowModal"));
    if (FModalAnswers->empty())
        return mrClose;
    const int result = FModalAnswers->front();
    FModalAnswers->pop_front();
    return result;
}

void TScriptedStatusForm::Show()
{
    Visible = true;
    Calls.append(QStringLiteral("Show"));
}

void TScriptedStatusForm::Hide()
{
    Visible = false;
    Calls.append(QStringLiteral("Hide"));
}

void TScriptedStatusForm::Close()
{
    Visible = false;
    Calls.append(QStringLiteral("Close"));
}

void TScriptedStatusForm::setModal()
{
    Visible = true;
    Calls.append(QStringLiteral("setModal"));
}

// Leaves two lines in Calls, "unsetModal" and then "Close", because Close() logs itself.
void TScriptedStatusForm::unsetModal()
{
    Calls.append(QStringLiteral("unsetModal"));
    Close();
}

TScriptedUserInterface::TScriptedUserInterface()
{
    FPrevious = SetUserInterface(this);
}

TScriptedUserInterface::~TScriptedUserInterface()
{
    SetUserInterface(FPrevious);
}

int TScriptedUserInterface::CallCount(TUiCall::TKind kind) const
{
    int count = 0;
    for (const TUiCall &call : FCalls)
        count += call.Kind == kind ? 1 : 0;
    return count;
}

// A queued answer is used up, while the default stays: with 6 queued and a default of 2, three
// dialogs get 6, 2, 2. The call is taken by value so that its Answer can be filled in before it is
// stored.
int TScriptedUserInterface::answer(TUiCall call, int unattended)
{
    if (!FAnswers.empty()) {
        call.Answer = FAnswers.front();
        FAnswers.pop_front();
    } else {
        call.Answer = FDefault.value_or(unattended);
    }
    FCalls.push_back(call);
    return call.Answer;
}

int TScriptedUserInterface::MessageBox(const QString &text, const QString &caption, unsigned flags)
{
    TUiCall call;
    call.Kind = TUiCall::MessageBox;
    call.Caption = caption;
    call.Text = text;
    call.Flags = flags;
    // The unattended result is worked out from the flags before answer() looks at the queue, and
    // counts only when neither a queued nor a default answer exists.
    return answer(call, TUnattendedUserInterface::MessageBoxAnswer(flags).Result);
}

int TScriptedUserInterface::MessageDialog(TMsgDlgType type, const QString &msg, const QString &info,
                                          TMsgDlgButtons buttons)
{
    TUiCall call;
    call.Kind = TUiCall::MessageDialog;
    call.Text = msg;
    call.Info = info;
    call.DlgType = type;
    call.Buttons = buttons;
    return answer(call, TUnattendedUserInterface::MessageDialogAnswer(buttons).Result);
}

int TScriptedUserInterface::StandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons)
{
    TUiCall call;
    call.Kind = TUiCall::StandardDialog;
    call.Text = msg;
    call.DlgType = type;
    call.Buttons = buttons;
    return answer(call, TUnattendedUserInterface::StandardDialogAnswer(buttons).Result);
}

int TScriptedUserInterface::ServerErrorDialog(const ServerErrorDialogData &data)
{
    TUiCall call;
    call.Kind = TUiCall::ServerErrorDialog;
    call.Text = data.Message;
    call.Info = data.ExInfo;
    call.Error = data;
    return answer(call, TUnattendedUserInterface::ServerErrorDialogAnswer().Result);
}

std::unique_ptr<IProgressWindow> TScriptedUserInterface::CreateProgressWindow()
{
    // The list and the window share one record. Growth of the vector moves the pointers, not the
    // records, so windows created earlier keep writing to the right place.
    FProgress.push_back(std::make_shared<TProgressRecord>());
    return std::make_unique<TScriptedProgressWindow>(FProgress.back());
}

std::shared_ptr<IStatusForm> TScriptedUserInterface::CreateStatusForm(int flags)
{
    FStatusForms.push_back(std::make_shared<TScriptedStatusForm>(FModalAnswers, flags));
    return FStatusForms.back();
}

void TScriptedUserInterface::ProcessMessages()
{
    // Counted before the callback, which can therefore read ProcessMessagesCount() with the
    // current call included.
    ++FProcessMessages;
    if (OnProcessMessages)
        OnProcessMessages();
}

void TScriptedUserInterface::SetBusyCursor(bool busy)
{
    // Depth follows nesting and stops at 0, while the count only rises: on, on, off, off leaves
    // depth 0 and count 2.
    if (busy) {
        ++FBusyDepth;
        ++FBusyCount;
    } else if (FBusyDepth > 0) {
        --FBusyDepth;
    }
}
