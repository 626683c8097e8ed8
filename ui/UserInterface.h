#pragma once
// The user-interface seam. The core never includes a widget header: every
// message box, dialog and window it needs goes through IUserInterface. The Qt
// implementation is installed at start-up; tests install a scripted one; the
// unattended mode wraps either so that nothing waits for a click.
#include <QString>
#include <memory>

class IStatusForm;

// Message box flags and results keep the Windows values: callers combine them
// as the system's message box expects, and tests compare against them.
namespace MB {
constexpr unsigned OK = 0x00, OKCANCEL = 0x01, ABORTRETRYIGNORE = 0x02, YESNOCANCEL = 0x03,
                   YESNO = 0x04, RETRYCANCEL = 0x05, BUTTONMASK = 0x0F;
constexpr unsigned ICONERROR = 0x10, ICONQUESTION = 0x20, ICONWARNING = 0x30,
                   ICONINFORMATION = 0x40, ICONMASK = 0xF0;
} // namespace MB

enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Message kinds and buttons of the message dialogs, in the platform's order.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};
using TMsgDlgButtons = unsigned; // bit set of 1u << TMsgDlgBtn
constexpr TMsgDlgButtons Btn(TMsgDlgBtn b) { return 1u << b; }

// Modal results of the dialogs.
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
             mrNo = 7, mrClose = 8, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14 };

// What the server error dialog shows.
struct ServerErrorDialogData {
    QString ResponseData;
    QString Message;
    QString ExInfo;
    bool CanIgnore = false;
    bool CanIgnoreAll = false;
};

// The small always-on-top preparation and progress window.
class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    virtual void SetCaption(const QString &caption) = 0;
    virtual void SetLabel(const QString &text) = 0;        // label only, no step
    virtual void SetStatus(const QString &text) = 0;       // one step, label, repaint
    virtual void SetMax(int max) = 0;
    virtual int Max() const = 0;
    virtual int Position() const = 0;
    virtual void Show() = 0;                               // shown and painted at once
    // The bytes of the file being copied so far, shown on the bar until the
    // next step, so that one large file is seen to move.
    virtual void SetFileBytes(qint64 bytes) = 0;
    // Work without steps follows (the commit): the bar runs without a position.
    virtual void SetBusy() = 0;
};

class IUserInterface {
public:
    virtual ~IUserInterface() = default;

    // The application's message box; caption is the application title.
    virtual int MessageBox(const QString &text, const QString &caption, unsigned flags) = 0;
    // The program's own message dialog with folded details (TMsgDlg).
    virtual int MessageDialog(TMsgDlgType type, const QString &msg, const QString &info,
                              TMsgDlgButtons buttons) = 0;
    // The platform's standard message dialog (TDlg).
    virtual int StandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons) = 0;
    // The server error dialog; returns 6, 14 or 2.
    virtual int ServerErrorDialog(const ServerErrorDialogData &data) = 0;

    virtual std::unique_ptr<IProgressWindow> CreateProgressWindow() = 0;
    virtual std::shared_ptr<IStatusForm> CreateStatusForm(int flags) = 0;

    // Process pending window messages, so that waits keep the windows alive.
    virtual void ProcessMessages() = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    // False where nobody can answer a window (unattended runs).
    virtual bool CanAskUser() const = 0;
};

// How a message box or dialog was answered, for its log line.
struct TWindowAnswer {
    int Result;
    QString Name;                        // "OK", "No", "Cancel", ...
};

// Wraps an interface so that every message box and dialog is written to the
// log as one line once it is answered, whether a person answered it or not:
//   <mode> <kind> "<caption>": <text>[ | details: <details>] -> <answer> (<result>)
// with mode "Shown" here and "Unattended" in the unattended interface, which
// answers instead of asking (see UnattendedUserInterface.h). Administrators'
// scripts read these lines, so their form is fixed. Windows that wait for
// nobody and everything else go to the wrapped interface unchanged.
class TLoggedUserInterface : public IUserInterface {
public:
    // inner is not owned and must outlive this object.
    explicit TLoggedUserInterface(IUserInterface &inner) : TLoggedUserInterface(inner, QStringLiteral("Shown")) {}

    int MessageBox(const QString &text, const QString &caption, unsigned flags) final;
    int MessageDialog(TMsgDlgType type, const QString &msg, const QString &info,
                      TMsgDlgButtons buttons) final;
    int StandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons) final;
    int ServerErrorDialog(const ServerErrorDialogData &data) final;

    std::unique_ptr<IProgressWindow> CreateProgressWindow() override { return FInner.CreateProgressWindow(); }
    std::shared_ptr<IStatusForm> CreateStatusForm(int flags) override { return FInner.CreateStatusForm(flags); }
    void ProcessMessages() override { FInner.ProcessMessages(); }
    void SetBusyCursor(bool busy) override { FInner.SetBusyCursor(busy); }
    bool CanAskUser() const override { return FInner.CanAskUser(); }

    // The log line of one answered window. Line breaks of the texts are
    // written as "\n" so that the entry stays on one line.
    static QString LogLine(const QString &mode, const QString &kind, const QString &caption,
                           const QString &text, const QString &details, const TWindowAnswer &answer);

protected:
    TLoggedUserInterface(IUserInterface &inner, const QString &mode) : FInner(inner), FMode(mode) {}

    // Who answers: here the wrapped interface, named after the button it returned.
    virtual TWindowAnswer AnswerMessageBox(const QString &text, const QString &caption, unsigned flags);
    virtual TWindowAnswer AnswerMessageDialog(TMsgDlgType type, const QString &msg, const QString &info,
                                              TMsgDlgButtons buttons);
    virtual TWindowAnswer AnswerStandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons);
    virtual TWindowAnswer AnswerServerErrorDialog(const ServerErrorDialogData &data);

    IUserInterface &Inner() const { return FInner; }

private:
    IUserInterface &FInner;
    QString FMode;
};

// The installed implementation. Start-up installs one; until then (and in
// tests that install none) a silent implementation answers every question.
IUserInterface &UI();
// Installs ui (not owned) and returns the previous one.
IUserInterface *SetUserInterface(IUserInterface *ui);
// UI().MessageBox with the application title as caption; returns the button
// (IDOK, IDYES, ...).
int ShowMessageBox(const QString &text, unsigned flags);

// Keeps the busy cursor for a scope.
class TBusyCursor {
public:
    TBusyCursor() { UI().SetBusyCursor(true); }
    ~TBusyCursor() { UI().SetBusyCursor(false); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};
