// The hand-over with the client: waiting for the process that started the
// updater, and the rounds before the client is started again. Rounds are
// shortened through the seam, except where a real process must end.
#include "support/ErrorText.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestPrint.h"

#include "base/Exception.h"
#include "common/VarsInit.h"
#include "platform/NamedMutex.h"
#include "updater/ClientHandover.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const QString WaitText = QStringLiteral("Ожидание завершения клиента");

class ClientHandoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetVars();
        Vars().InstanceName = QStringLiteral("Pelmar Soft Mutex: ClientUpdater_HANDOVERTEST");
        SetHandoverRoundMs(1);
    }
    void TearDown() override
    {
        SetHandoverRoundMs(1000);
        ArgumentList().Assign({});
        ResetVars();
    }
};

} // namespace

TEST_F(ClientHandoverTest, NothingToWaitForShowsNoWindow)
{
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());

    for (const QStringList &args : {QStringList(), QStringList({"/ROOTPROCESS:0"}),
                                    QStringList({QStringLiteral("/ROOTPROCESS:%1").arg(gone)})}) {
        TScriptedUserInterface ui;
        ArgumentList().Assign(args);
        EXPECT_NO_THROW(WaitForParent()) << args.join(' ').toStdString();
        EXPECT_TRUE(ui.ProgressWindows().empty()) << args.join(' ').toStdString();
    }
    ArgumentList().Assign({QStringLiteral("/ROOTPROCESS:abc")});
    EXPECT_THROW(WaitForParent(), EConvertError);
}

TEST_F(ClientHandoverTest, WaitEndsWithTheRoundInWhichTheParentEnded)
{
    SetHandoverRoundMs(1000); // the parent ends within the first round
    QProcess parent;
    parent.start(QStringLiteral("sleep"), {QStringLiteral("0.2")});
    ASSERT_TRUE(parent.waitForStarted());
    TScriptedUserInterface ui;
    ArgumentList().Assign({QStringLiteral("/ROOTPROCESS:%1").arg(parent.processId())});
    EXPECT_NO_THROW(WaitForParent());
    parent.waitForFinished();

    ASSERT_EQ(ui.ProgressWindows().size(), 1u);
    const TProgressRecord &window = *ui.ProgressWindows()[0];
    EXPECT_EQ(window.Caption, QStringLiteral("Обновление файлов программы"));
    EXPECT_TRUE(window.Shown);
    EXPECT_TRUE(window.Destroyed);
    EXPECT_EQ(window.Statuses, QStringList({WaitText}));
}

TEST_F(ClientHandoverTest, ParentStillRunningAfterAHundredRoundsFails)
{
    TScriptedUserInterface ui;
    // This very process never ends while it waits for itself.
    ArgumentList().Assign({QStringLiteral("/ROOTPROCESS:%1").arg(QCoreApplication::applicationPid())});
    EXPECT_EQ(messageOf<Exception>([] { WaitForParent(); }), QStringLiteral("Не дождались завершения родительского процесса"));
    ASSERT_EQ(ui.ProgressWindows().size(), 1u);
    const TProgressRecord &window = *ui.ProgressWindows()[0];
    EXPECT_EQ(window.Label, WaitText);
    EXPECT_EQ(window.Position, 100);
    EXPECT_EQ(window.Statuses.size(), 100);
    EXPECT_TRUE(window.Destroyed);
}

TEST_F(ClientHandoverTest, RestartWaitsUpToTenRoundsForTheClientInstance)
{
    struct Case {
        QStringList args;
        bool clientRunning;
        int releaseAfter; // ProcessMessages calls after which the client goes; 0: never
        int processMessages;
    };
    const Case cases[] = {
        {{"/ROOTPROCESS:1", "/UPDATEMODE", "/PREFIX:X"}, false, 0, 1},
        {{"/ROOTPROCESS:1", "/UPDATEMODE", "/PREFIX:X"}, true, 0, 10 * 102},
        {{"/ROOTPROCESS:1", "/UPDATEMODE", "/PREFIX:X"}, true, 2 * 102, 2 * 102 + 1},
        // Under /INSTANCE the running client is not waited for.
        {{"/ROOTPROCESS:1", "/UPDATEMODE", "/PREFIX:X", "/INSTANCE"}, true, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString() + (c.clientRunning ? " running" : ""));
        std::unique_ptr<platform::TNamedMutex> client;
        if (c.clientRunning)
            client = platform::TNamedMutex::Create(Vars().InstanceName, true);
        TScriptedUserInterface ui;
        int calls = 0;
        ui.OnProcessMessages = [&] {
            if (++calls == c.releaseAfter)
                client.reset();
        };
        ArgumentList().Assign(c.args);
        RestartClient();
        EXPECT_EQ(ui.ProcessMessagesCount(), c.processMessages);
        QStringList rest = c.args;
        rest.removeAll(QStringLiteral("/UPDATEMODE"));
        EXPECT_EQ(ArgumentList().Items(), rest);
        EXPECT_TRUE(ui.Calls().empty()); // a missing client executable is not reported
    }
}
