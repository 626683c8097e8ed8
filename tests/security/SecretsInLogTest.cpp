// Passwords never reach the log: logins with a user password through a
// proxy that wants basic credentials, the successful ones and those that fail
// at the server, at the proxy and before any connection, with every error
// logged and shown as an unattended run logs and shows it. Afterwards the log
// holds the failures but none of the secrets nor any password digest.
#include "common/Conversions.h"
#include "common/Log.h"
#include "common/MemIniFile.h"
#include "common/NError.h"
#include "common/VarsInit.h"
#include "server/NServerMain.h"
#include "support/LogText.h"
#include "support/LoopbackPort.h"
#include "support/ScriptedUserInterface.h"
#include "support/TinyProxy.h"
#include "tools/refserver/RefHttpServer.h"
#include "tools/refserver/RefProtocol.h"
#include "ui/UnattendedUserInterface.h"

#include <QDate>
#include <QDateTime>
#include <QFile>

#include <functional>
#include <gtest/gtest.h>

namespace {

const QString UserName = QStringLiteral("ivanov");
const QString UserPassword = QStringLiteral("Us3r-Pa55-Секрет");
const QString NewPassword = QStringLiteral("N3w-Pa55-word");
const QString WrongPassword = QStringLiteral("Wr0ng-Pa55-guess");
const QString ProxyUser = QStringLiteral("proxy-agent-7");
const QString ProxyPassword = QStringLiteral("Pr0xy-S3cret-Key");
const QString WrongProxyPassword = QStringLiteral("Pr0xy-Wr0ng-Key");

class SecretsInLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TTinyProxy::Installed())
            GTEST_SKIP() << "tinyproxy is not installed (" << TTinyProxy::Program().toStdString()
                         << "); the proxy credentials are not tested";
        ASSERT_TRUE(proxy.Start(ProxyUser, ProxyPassword)) << proxy.Output().toStdString();
        protocol.AddUser(UserName, UserPassword);
        http.Start();
        // A log file of its own, so that everything in it comes from this test.
        Vars().LogSuffix = QStringLiteral("secrets");
        InitLog();
        QFile::remove(LogFilePath());
        previousUi = SetUserInterface(&unattended);
    }
    void TearDown() override
    {
        if (previousUi)
            SetUserInterface(previousUi);
        Vars().LogSuffix = savedSuffix;
        http.Stop();
    }

    // Settings of an HTTP session through the proxy with manual credentials;
    // tasks go as raw bodies, or as forms when the client compresses nothing.
    QString Settings(int proxyPort, const QString &proxyPassword, bool rawBodies = true) const
    {
        return QStringLiteral("[SERVER]\nServerMode=HTTP\nClientCompression=%1\n[HTTP]\nURL=%2\n"
                              "ProxyServer=127.0.0.1\nProxyPort=%3\n"
                              "ProxyAuthentication=MANUAL\nProxyUser=%4\nProxyPassword=%5\n")
            .arg(rawBodies ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), http.Url())
            .arg(proxyPort)
            .arg(ProxyUser, proxyPassword);
    }

    // Runs a login as the update run runs its work: an error is logged, then
    // reported in a message box (which the unattended interface logs too).
    // Returns whether the login went through.
    bool Login(const QString &settings, const QString &password, const QString &newPassword = QString())
    {
        TMemIniFile ini;
        ini.SetText(settings);
        TNServer session;
        try {
            session.Init(&ini);
            session.Open(UserName, password, newPassword, 0, QDateTimeToDateTime(QDateTime(QDate::currentDate(), {})));
            session.Close(true);
            return true;
        } catch (const Exception &e) {
            LogError(e);
            ShowMessageBox(QStringLiteral("Ошибка в процессе обновления. \n\rТекст ошибки: ") + e.Message(),
                           MB::ICONERROR);
            return false;
        }
    }

    TTinyProxy proxy;
    refserver::TRefProtocol protocol;
    refserver::TRefHttpServer http{protocol};
    TScriptedUserInterface scripted;
    TUnattendedUserInterface unattended{scripted};
    IUserInterface *previousUi = nullptr;
    const QString savedSuffix = Vars().LogSuffix;
};

} // namespace

TEST_F(SecretsInLogTest, LoginsThroughAnAuthenticatingProxyLogNoSecret)
{
    const QString settings = Settings(proxy.Port(), ProxyPassword);
    EXPECT_TRUE(Login(settings, UserPassword));
    EXPECT_TRUE(Login(settings, UserPassword, NewPassword)); // the password is changed
    EXPECT_FALSE(Login(Settings(proxy.Port(), ProxyPassword, false), WrongPassword)); // refused by the server
    EXPECT_FALSE(Login(Settings(proxy.Port(), WrongProxyPassword), NewPassword)); // refused by the proxy
    EXPECT_FALSE(Login(Settings(RefusedLoopbackPort(), ProxyPassword), NewPassword)); // no proxy there
    EXPECT_TRUE(protocol.CheckPassword(UserName, PasswordDigest(NewPassword)));

    const QString log = LogText();
    // The three failures are there, each logged and shown (the proxy drops
    // a refused request's connection, so that one is a lost connection too)...
    EXPECT_EQ(log.count(QStringLiteral("ENError: ")), 3) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Unattended error")), 3) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Неверное имя пользователя или пароль")), 2) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Нет соединения с сервером приложений.")), 4) << log.toStdString();
    // ...and no secret, in clear or as the digest sent at login.
    for (const QString &secret : {UserPassword, NewPassword, WrongPassword, ProxyUser, ProxyPassword,
                                  WrongProxyPassword, PasswordDigest(UserPassword), PasswordDigest(NewPassword),
                                  PasswordDigest(WrongPassword), QStringLiteral("ver3:")}) {
        EXPECT_FALSE(log.contains(secret, Qt::CaseInsensitive)) << secret.toStdString() << " in\n" << log.toStdString();
        // A credential may also travel base64-encoded (basic authentication).
        EXPECT_FALSE(log.contains(QString::fromLatin1(secret.toUtf8().toBase64()))) << secret.toStdString();
    }
    const QByteArray basic = (ProxyUser + QLatin1Char(':') + ProxyPassword).toUtf8().toBase64();
    EXPECT_FALSE(log.contains(QString::fromLatin1(basic)));
}
