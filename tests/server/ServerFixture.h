#pragma once
// A reference server on a free loopback port, a session initialised for it
// over HTTP, and a scripted user interface. Waits between job polls are
// recorded instead of slept.
#include "common/MemIniFile.h"
#include "server/NServerExec.h"
#include "server/NServerMain.h"
#include "support/ScriptedUserInterface.h"
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPair>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ServerFixture : public ::testing::Test {
protected:
    using TAttrs = QList<QPair<QString, QString>>;

    void SetUp() override;
    void TearDown() override;

    // A REFTEST task with the attributes in order.
    INServerTaskPtr Task(const QString &action, const TAttrs &attrs = {});
    void OpenNobody();
    // The waits the poll threads asked for, in order.
    std::vector<int> Sleeps();

    refserver::TRefProtocol Protocol;
    refserver::TRefHttpServer Http{Protocol};
    TMemIniFile Ini;
    std::unique_ptr<TNServer> Server;
    std::unique_ptr<TScriptedUserInterface> Ui;

private:
    std::mutex FSleepLock;
    std::vector<int> FSleeps;
};

// The fixture with the session of "nobody" open and the server's log cleared.
class JobsFixture : public ServerFixture {
protected:
    void SetUp() override;
};

// A test-case label safe in test names: letters, digits and "_" only.
std::string CaseName(const QString &label);

// How many lines of the server's request log contain part.
int CountOf(const QStringList &log, const QString &part);

// Forwards to the scripted interface it is made over, except for what a test
// hooks: the standard dialog (to act while a question is open) and status
// forms (for ones that run a modal loop). Installed for its lifetime.
class THookedUserInterface final : public IUserInterface {
public:
    explicit THookedUserInterface(TScriptedUserInterface &inner);
    ~THookedUserInterface() override;

    std::function<void()> BeforeStandardDialog;
    std::function<IStatusFormPtr(int flags)> StatusForms;

    int MessageBox(const QString &text, const QString &caption, unsigned flags) override
    {
        return FInner.MessageBox(text, caption, flags);
    }
    int MessageDialog(TMsgDlgType type, const QString &msg, const QString &info, TMsgDlgButtons buttons) override
    {
        return FInner.MessageDialog(type, msg, info, buttons);
    }
    int StandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons) override;
    int ServerErrorDialog(const ServerErrorDialogData &data) override { return FInner.ServerErrorDialog(data); }
    std::unique_ptr<IProgressWindow> CreateProgressWindow() override { return FInner.CreateProgressWindow(); }
    IStatusFormPtr CreateStatusForm(int flags) override;
    void ProcessMessages() override { FInner.ProcessMessages(); }
    void SetBusyCursor(bool busy) override { FInner.SetBusyCursor(busy); }
    bool CanAskUser() const override { return FInner.CanAskUser(); }

private:
    TScriptedUserInterface &FInner;
    IUserInterface *FPrevious;
};

// A status form whose ShowModal runs the main thread's events until Close,
// as a modal window does; it records its calls and the threads they came on.
class TModalLoopStatusForm final : public IStatusForm {
public:
    explicit TModalLoopStatusForm(int flags) : Flags(flags) {}
    QString GetCaption() const override { return {}; }
    void SetCaption(const QString &) override {}
    QString GetInfo() const override { return FInfo; }
    void SetInfo(const QString &info) override;
    bool GetProgressMode() const override { return FProgressMode; }
    void SetProgressMode(bool determinate) override;
    int GetMax() const override { return FMax; }
    void SetMax(int max) override;
    int GetPosition() const override { return FPosition; }
    void SetPosition(int position) override;
    // Returns CancelAnswer at once when set, else 8 once Close was called.
    int ShowModal() override;
    void Show() override { record(QStringLiteral("Show")); }
    void Hide() override { record(QStringLiteral("Hide")); }
    void Close() override;
    void setModal() override {}
    void unsetModal() override {}

    const int Flags;
    int CancelAnswer = 0;
    QStringList Calls;
    bool AllOnMainThread = true;

private:
    void record(const QString &call);
    QString FInfo;
    bool FProgressMode = false;
    int FMax = 100, FPosition = 0;
    bool FClosed = false;
};

// Holds the requests of one method back until Release (or a generous limit).
class TRequestGate {
public:
    TRequestGate(refserver::TRefHttpServer &http, const QString &method);
    ~TRequestGate();
    void Release();

private:
    struct TState {
        std::mutex Lock;
        std::condition_variable Open;
        bool Released = false;
    };
    refserver::TRefHttpServer &FHttp;
    std::shared_ptr<TState> FState = std::make_shared<TState>(); // shared with held requests
};

// Connection settings for an HTTP server at url.
QString HttpIniText(const QString &url);

// Processes the main thread's events until done() holds; false when it still
// does not after a generous limit (a hang, not a slow machine).
bool SpinUntil(const std::function<bool()> &done);

// The attribute of the XML text's root, read without the client's helpers.
QString RootAttr(const QString &xml, const QString &name);
