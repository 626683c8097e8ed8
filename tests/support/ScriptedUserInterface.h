#pragma once
// A user interface for tests: it records every window the code under test asks
// for and answers from a script, without showing anything.
//
//   TScriptedUserInterface ui;           // installed for its lifetime
//   ui.Answer(IDYES);                    // the next dialog gets Yes
//   RunSomething();
//   ASSERT_EQ(ui.Calls().size(), 1u);
//   EXPECT_EQ(ui.Calls()[0].Kind, TUiCall::MessageBox);
//   EXPECT_TRUE(ui.Calls()[0].Text.contains(u"Ошибка"));
//
// Answers: every dialog (MessageBox, MessageDialog, StandardDialog,
// ServerErrorDialog) takes the next queued answer. With the queue empty it gets
// SetDefaultAnswer's value when one was set, else the unattended answer: OK for
// notices, No (or Cancel) for questions, 2 for the server error dialog.
// Answers are returned as given: queue IDYES for MessageBox, mrYes for the
// dialogs (MessageDialog's No button gives 2, StandardDialog's gives mrNo 7).
//
// Progress windows and status forms are recorded objects that outlive the
// code that used them, so a test can look at them afterwards.
#include "ui/IStatusForm.h"
#include "ui/UserInterface.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct TUiCall {
    enum TKind { MessageBox, MessageDialog, StandardDialog, ServerErrorDialog };
    TKind Kind = MessageBox;
    QString Caption;                     // MessageBox only
    QString Text;                        // the message (ServerErrorDialog: Error.Message)
    QString Info;                        // MessageDialog: details; ServerErrorDialog: Error.ExInfo
    unsigned Flags = 0;                  // MessageBox's flags (MB::*)
    TMsgDlgType DlgType = TMsgDlgType::mtCustom; // MessageDialog, StandardDialog
    TMsgDlgButtons Buttons = 0;          // MessageDialog, StandardDialog
    ServerErrorDialogData Error;         // ServerErrorDialog
    int Answer = 0;                      // what the call returned
};

// What one progress window went through; the window writes here while it lives.
struct TProgressRecord {
    QString Caption;
    QString Label;                       // the label's last text
    QStringList Statuses;                // every SetStatus text, in order
    int Max = 100;
    int Position = 0;
    bool Shown = false;
    bool Destroyed = false;
    // Each SetFileBytes as (the number of steps before it, the bytes).
    QList<std::pair<qsizetype, qint64>> FileBytes;
    qsizetype BusyAfter = -1; // the number of steps before SetBusy; -1 when never
};

// A status form that keeps its values and lists every call as a line:
// "SetCaption(x)", "SetInfo(x)", "SetProgressMode(1)", "SetMax(5)",
// "SetPosition(2)", "ShowModal", "Show", "Hide", "Close", "setModal", "unsetModal".
class TScriptedStatusForm final : public IStatusForm {
public:
    TScriptedStatusForm(std::shared_ptr<std::deque<int>> modalAnswers, int flags)
        : Flags(flags), FModalAnswers(std::move(modalAnswers)) {}

    QString GetCaption() const override { return FCaption; }
    void SetCaption(const QString &caption) override;
    QString GetInfo() const override { return FInfo; }
    void SetInfo(const QString &info) override;
    bool GetProgressMode() const override { return FProgressMode; }
    void SetProgressMode(bool determinate) override;
    int GetMax() const override { return FMax; }
    void SetMax(int max) override;
    int GetPosition() const override { return FPosition; }
    void SetPosition(int position) override;
    // The next result queued with TScriptedUserInterface::ModalAnswer, else 8.
    int ShowModal() override;
    void Show() override;
    void Hide() override;
    void Close() override;
    void setModal() override;
    void unsetModal() override;

    const int Flags;                     // as passed to CreateStatusForm
    QStringList Calls;
    bool Visible = false;

private:
    std::shared_ptr<std::deque<int>> FModalAnswers;
    QString FCaption = QStringLiteral("Выполнение...");
    QString FInfo;
    bool FProgressMode = false;
    int FMax = 100, FPosition = 0;
};

class TScriptedUserInterface final : public IUserInterface {
public:
    TScriptedUserInterface();            // installs itself (SetUserInterface)
    ~TScriptedUserInterface() override;  // puts the previous interface back
    TScriptedUserInterface(const TScriptedUserInterface &) = delete;
    TScriptedUserInterface &operator=(const TScriptedUserInterface &) = delete;

    // Script.
    void Answer(int answer) { FAnswers.push_back(answer); }
    void Answers(std::initializer_list<int> answers) { FAnswers.insert(FAnswers.end(), answers); }
    void SetDefaultAnswer(int answer) { FDefault = answer; }
    void ModalAnswer(int result) { FModalAnswers->push_back(result); } // status ShowModal
    void SetCanAskUser(bool can) { FCanAskUser = can; }
    // Called on every ProcessMessages (e.g. to let a waited-for process end).
    std::function<void()> OnProcessMessages;

    // Record.
    const std::vector<TUiCall> &Calls() const { return FCalls; }
    int CallCount(TUiCall::TKind kind) const;
    void ClearCalls() { FCalls.clear(); }
    const std::vector<std::shared_ptr<TProgressRecord>> &ProgressWindows() const { return FProgress; }
    const std::vector<std::shared_ptr<TScriptedStatusForm>> &StatusForms() const { return FStatusForms; }
    int ProcessMessagesCount() const { return FProcessMessages; }
    int BusyCursorDepth() const { return FBusyDepth; } // 0 once every busy scope ended
    int BusyCursorCount() const { return FBusyCount; } // how often it was switched on

    // IUserInterface
    int MessageBox(const QString &text, const QString &caption, unsigned flags) override;
    int MessageDialog(TMsgDlgType type, const QString &msg, const QString &info,
                      TMsgDlgButtons buttons) override;
    int StandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons) override;
    int ServerErrorDialog(const ServerErrorDialogData &data) override;
    std::unique_ptr<IProgressWindow> CreateProgressWindow() override;
    std::shared_ptr<IStatusForm> CreateStatusForm(int flags) override;
    void ProcessMessages() override;
    void SetBusyCursor(bool busy) override;
    bool CanAskUser() const override { return FCanAskUser; }

private:
    int answer(TUiCall call, int unattended);

    IUserInterface *FPrevious = nullptr;
    std::deque<int> FAnswers;
    std::shared_ptr<std::deque<int>> FModalAnswers = std::make_shared<std::deque<int>>();
    std::optional<int> FDefault;
    bool FCanAskUser = true;
    std::vector<TUiCall> FCalls;
    std::vector<std::shared_ptr<TProgressRecord>> FProgress;
    std::vector<std::shared_ptr<TScriptedStatusForm>> FStatusForms;
    int FProcessMessages = 0, FBusyDepth = 0, FBusyCount = 0;
};
