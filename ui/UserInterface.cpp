#include "ui/UserInterface.h"

#include "ui/IStatusForm.h"
#include "ui/UnattendedUserInterface.h"

namespace {

class TNoProgressWindow final : public IProgressWindow {
public:
    void SetCaption(const QString &) override {}
    void SetLabel(const QString &) override {}
    void SetStatus(const QString &) override { FPosition = FPosition + 1 > FMax ? 0 : FPosition + 1; }
    void SetMax(int max) override { FMax = max; }
    int Max() const override { return FMax; }
    int Position() const override { return FPosition; }
    void Show() override {}

private:
    int FMax = 100;
    int FPosition = 0;
};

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
    int ServerErrorDialog(const ServerErrorDialogData &) override { return mrCancel; }
    std::unique_ptr<IProgressWindow> CreateProgressWindow() override { return std::make_unique<TNoProgressWindow>(); }
    std::shared_ptr<IStatusForm> CreateStatusForm(int) override { return std::make_shared<TNoStatusForm>(); }
    void ProcessMessages() override {}
    void SetBusyCursor(bool) override {}
    bool CanAskUser() const override { return false; }
};

TSilentUserInterface &silent()
{
    static TSilentUserInterface instance;
    return instance;
}

IUserInterface *g_ui = nullptr;

} // namespace

IUserInterface &UI()
{
    return g_ui ? *g_ui : silent();
}

IUserInterface *SetUserInterface(IUserInterface *ui)
{
    IUserInterface *previous = g_ui;
    g_ui = ui;
    return previous;
}
