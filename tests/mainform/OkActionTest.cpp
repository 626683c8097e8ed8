// What OK and Cancel do: the connection with its two failure messages, the
// session kept open across runs, the update run and the form closed only on
// success, and the ways out of the form.
#include "MainFormFixture.h"

#include "common/Log.h"
#include "common/MemIniFile.h"
#include "server/NServerHandlers.h"
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"
#include "tools/refserver/RefUpdateHandlers.h"
#include "support/TestPrint.h"
#include "updater/UpdateRun.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

using namespace mainformtest;

namespace {

const QString ClientOnly = Description({{"CLIENT", "Клиентское приложение", "1"}});

QString httpIni(const QString &url)
{
    return QStringLiteral("[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=") + url + QLatin1Char('\n');
}

// The reference server with the update actions, on a free loopback port.
struct TRefServer {
    TRefServer()
    {
        service = refserver::RegisterUpdateHandlers(protocol);
        http.Start();
    }
    refserver::TRefProtocol protocol;
    refserver::TRefHttpServer http{protocol};
    std::shared_ptr<refserver::TRefUpdateService> service;
};

class OkActionTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        InitLog();
    }
    // The program's session initialised for url, not opened.
    void InitSession(const QString &url)
    {
        Ini.SetText(httpIni(url));
        ServerSession().Init(&Ini);
        // The jobs' polls go on at once instead of after the real pauses.
        ServerSession().SetPollSleeper([](int) { QThread::yieldCurrentThread(); });
    }
    void TearDown() override
    {
        ServerSession().SetPollSleeper(nullptr);
        MainFormTest::TearDown();
    }
    TMemIniFile Ini;
};

} // namespace

TEST_F(OkActionTest, ConnectionFailureNamesTheServerAndKeepsTheFormOpen)
{
    // A server that was there and is gone: the connection is refused.
    QString url;
    {
        TRefServer gone;
        url = gone.http.Url();
    }
    const struct {
        const char *connectionIni;
        const char *head;
    } cases[] = {
        {"", "Не удалось подключиться к серверу приложения. "},
        {"[SERVER]\nServerMode=HTTP\n", "Не удалось подключиться к серверу обновлений."},
    };
    for (const auto &c : cases) {
        Params(ukServer, QString(), QString(), ClientOnly);
        UpdaterParams().SetConnectionIni(QString::fromUtf8(c.connectionIni));
        InitSession(url);
        QString error;
        try {
            ServerSession().OpenNoBody();
        } catch (const Exception &e) {
            error = ErrorText(e);
        }
        ASSERT_FALSE(error.isEmpty()) << "the server must be unreachable";

        TTestMainForm form;
        form.show();
        Ui->ClearCalls();
        form.btnOK->click();
        ASSERT_EQ(Ui->CallCount(TUiCall::MessageBox), 1) << c.connectionIni;
        // curl names the time the attempt took ("after 0 ms"): it differs
        // from one attempt to the next on a loaded machine.
        const auto sameAttempt = [](QString text) {
            static const QRegularExpression took(QStringLiteral(" after \\d+ ms"));
            return text.replace(took, QStringLiteral(" after N ms"));
        };
        EXPECT_EQ(sameAttempt(Ui->Calls()[0].Text), sameAttempt(QString::fromUtf8(c.head) + QStringLiteral("\r\r") + error));
        EXPECT_EQ(Ui->Calls()[0].Flags & MB::ICONMASK, MB::ICONERROR);
        EXPECT_EQ(form.Runs, 0) << "no update without a connection";
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.btnOK->isEnabled()) << "the user may try again";
        EXPECT_EQ(Ui->BusyCursorDepth(), 0);
        ServerSession().Done();
    }
}

TEST_F(OkActionTest, RemoteConnectionOpensTheSessionOnceThenTheUpdateRunsAtOnce)
{
    TRefServer server;
    Params(ukServer, QString(), QString(), ClientOnly);
    InitSession(server.http.Url());
    ASSERT_FALSE(ServerSession().Active());
    {
        TTestMainForm form;
        form.show();
        form.btnOK->click();
        EXPECT_TRUE(ServerSession().Active());
        EXPECT_EQ(form.Runs, 1);
        EXPECT_FALSE(form.isVisible()) << "closed after a successful update";
        EXPECT_EQ(Ui->CallCount(TUiCall::MessageBox), 0);
    }
    EXPECT_EQ(UpdaterParams().Get_UpdateKind(), ukServer) << "the choice was stored first";

    const int requests = server.http.RequestCount();
    TTestMainForm form;
    form.show();
    form.btnOK->click();
    EXPECT_EQ(server.http.RequestCount(), requests) << "an open session is used as it is";
    EXPECT_EQ(form.Runs, 1);
    EXPECT_FALSE(form.isVisible());
    ServerSession().Done(); // logged out while the server is there
}

TEST_F(OkActionTest, DuringTheUpdateOkIsDisabledTheCursorBusyAndASecondOkIgnored)
{
    Params(ukShare, QStringLiteral("\\\\srv\\client"), QString(), ClientOnly);
    TTestMainForm form;
    form.show();
    bool okEnabled = true, clicked = false;
    int busy = 0;
    form.DuringUpdate = [&](TTestMainForm &f) {
        okEnabled = f.btnOK->isEnabled();
        busy = Ui->BusyCursorDepth();
        // A path typed meanwhile must not bring OK back.
        f.edtPath->setText(QStringLiteral("\\\\srv\\other"));
        clicked = f.OkAction->isEnabled();
        f.OkActionExecute();
    };
    form.btnOK->click();
    EXPECT_FALSE(okEnabled);
    EXPECT_FALSE(clicked);
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(form.Runs, 1) << "one run per OK";
    EXPECT_EQ(Ui->BusyCursorDepth(), 0);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(OkActionTest, FailedUpdateIsReportedAndTheFormStaysForAnotherTry)
{
    // The real update run: a shared folder that is not there is refused
    // before anything is touched.
    const QString missing = QDir::tempPath() + QStringLiteral("/no-such-share-") + QString::number(QCoreApplication::applicationPid());
    Params(ukShare, missing, QString(), ClientOnly);
    TMainForm form;
    form.show();
    form.btnOK->click();
    ASSERT_EQ(Ui->CallCount(TUiCall::MessageBox), 1);
    EXPECT_TRUE(Ui->Calls()[0].Text.startsWith(QStringLiteral("Ошибка в процессе обновления. \n\rТекст ошибки: ")))
        << qPrintable(Ui->Calls()[0].Text);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.btnOK->isEnabled());
    EXPECT_EQ(Ui->BusyCursorDepth(), 0);
}

TEST_F(OkActionTest, CancelEscapeAndALostSessionCloseTheForm)
{
    Params(ukServer, QString(), QString(), ClientOnly);
    const std::function<void(TTestMainForm &)> ways[] = {
        [](TTestMainForm &f) { f.btnCancel->click(); },
        [](TTestMainForm &f) { QTest::keyClick(f.lstList, Qt::Key_Escape); },
        [](TTestMainForm &) {
            // What the session handler calls when the session is lost.
            auto close = TNServerDefaultHandlers::Instance().SetCloseMainForm(nullptr);
            ASSERT_TRUE(close);
            close();
            TNServerDefaultHandlers::Instance().SetCloseMainForm(close);
        },
    };
    int way = 0;
    for (const auto &closeIt : ways) {
        TTestMainForm form;
        form.show();
        form.lstList->setFocus();
        closeIt(form);
        EXPECT_FALSE(form.isVisible()) << way;
        EXPECT_EQ(form.Runs, 0) << way;
        ++way;
    }
    EXPECT_FALSE(TNServerDefaultHandlers::Instance().SetCloseMainForm(nullptr))
        << "a destroyed form leaves no way to reach it";
}

TEST_F(OkActionTest, ClosingTheFormEndsTheMessageLoop)
{
    // The program body keeps the loop running while its message boxes come
    // and go; only the main form's closing ends it.
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    Params(ukServer, QString(), QString(), ClientOnly);
    TTestMainForm form;
    form.show();
    QTimer::singleShot(0, &form, [&] { form.btnCancel->click(); });
    // Only so that a fault ends the test instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    EXPECT_EQ(QApplication::exec(), 0);
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
}
