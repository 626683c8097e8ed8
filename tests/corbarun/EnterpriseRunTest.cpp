// The enterprise paths, run by the program binary against real peers: CORBA
// over omniORB's SSL transport with certificates of a test authority made
// here (the server asks for the client's certificate), and HTTP through a
// real squid that lets requests pass only after NTLM logon with the user's
// own credentials (ProxyAuthentication AUTO).
#include "support/TestPrint.h"
#include "CorbaRunFixture.h"
#include "SquidProxy.h"
#include "security/TestPki.h"

#include <QDirIterator>

namespace {

// Every file below folder by its content digest, without the program, its
// settings, the fake client's record and the server interface library.
QMap<QString, QString> contents(const QString &folder)
{
    QMap<QString, QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(folder).relativeFilePath(it.next());
        if (!QStringList{"started.txt", "updater", "Tarvo2Clnt.ini", "ServIntf.dll"}.contains(rel))
            files.insert(rel, CorbaRunFixture::digest(CorbaRunFixture::read(folder + QLatin1Char('/') + rel)));
    }
    return files;
}

class EnterpriseRunTest : public CorbaRunFixture {
protected:
    // Version 2 on the server, version 1 installed: a changed, a new (of
    // several chunks) and a retired control.
    void fillTrees()
    {
        writeClient(reference, QStringLiteral("2"));
        write(reference + QStringLiteral("/Grid.ocx"), "grid 2");
        write(reference + QStringLiteral("/Charts.ocx"), QByteArray(250000, 'c'));
        write(client + QStringLiteral("/Grid.ocx"), "grid 1");
        write(client + QStringLiteral("/Legacy.ocx"), "retired");
    }

    void expectUpdatedAndRestarted()
    {
        EXPECT_EQ(contents(client), contents(reference));
        EXPECT_EQ(startedWith(client), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
        EXPECT_EQ(logMessages().value(logMessages().size() - 2), QStringLiteral("Connection close: ok"))
            << logMessages().join('\n').toStdString();
        EXPECT_TRUE(logMessages().value(logMessages().size() - 1).startsWith(QStringLiteral("Result: 0 ok: ")));
    }
};

void copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
}

} // namespace

TEST_F(EnterpriseRunTest, CorbaOverSslWithTheUsersCertificateUpdatesTheFolder)
{
    TTestPki pki;
    ASSERT_TRUE(pki.IsValid());
    const TTestPki::TPair authority = pki.MakeAuthority(QStringLiteral("Tarvo Test CA"));
    const TTestPki::TPair server = pki.MakeServer(authority, QStringLiteral("refserver"), {QStringLiteral("IP:127.0.0.1")});
    const TTestPki::TPair user = pki.MakeClient(authority, QStringLiteral("nobody"));
    // omniORB's server context reads its certificate and key from one file.
    const QString serverPem = pki.Path(QStringLiteral("refserver.pem"));
    write(serverPem, read(server.Cert) + read(server.Key));
    // Where the library's certificate provider looks: files named after the user.
    const QString sslFolder = folder(QStringLiteral("ssl"));
    QDir().mkpath(sslFolder);
    copyFile(user.Cert, sslFolder + QStringLiteral("/nobody.crt"));
    copyFile(user.Key, sslFolder + QStringLiteral("/nobody.key"));
    copyFile(authority.Cert, sslFolder + QStringLiteral("/authority.crt"));

    fillTrees();
    installLibrary(client, QStringLiteral("ServIntf.dll"));
    startServer({QStringLiteral("--corba-ssl-key"), serverPem, QStringLiteral("--corba-ssl-ca"), authority.Cert});
    const QMap<QString, QString> before = contents(client);

    // Plain IIOP to the SSL endpoint gets nowhere: nothing changes.
    writeCorbaSettings(client, QStringLiteral("CORBA"), QStringLiteral("127.0.0.1:%1").arg(corbaPort));
    EXPECT_EQ(run(client, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, {}, 60000), 2)
        << stdErr.toStdString();
    EXPECT_EQ(contents(client), before);
    // Nobody to ask: the client the run stopped is started again.
    EXPECT_NE(programrun::TakeStarted(client), QStringList({QStringLiteral("<not started>")}));

    // With UseSSL, but no certificate for the user, or one of an authority
    // the server does not trust: refused, nothing changes.
    write(client + QStringLiteral("/Tarvo2Clnt.ini"),
          QStringLiteral("[SERVER]\r\nServerMode=CORBA\r\n[CORBA]\r\nServer=127.0.0.1:%1\r\nUseSSL=TRUE\r\n"
                         "SSLProvider=SERVINTFLib.CertificateProvider\r\n")
              .arg(corbaPort)
              .toUtf8());
    const QString strangerFolder = folder(QStringLiteral("stranger"));
    QDir().mkpath(strangerFolder);
    const TTestPki::TPair strangerAuthority = pki.MakeAuthority(QStringLiteral("Stranger CA"));
    const TTestPki::TPair stranger = pki.MakeClient(strangerAuthority, QStringLiteral("nobody"));
    copyFile(stranger.Cert, strangerFolder + QStringLiteral("/nobody.crt"));
    copyFile(stranger.Key, strangerFolder + QStringLiteral("/nobody.key"));
    copyFile(authority.Cert, strangerFolder + QStringLiteral("/authority.crt"));
    for (const QString &refused : {folder(QStringLiteral("empty")), strangerFolder}) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_EQ(run(client, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")},
                      {QStringLiteral("PELMAR_SSL_DIR=") + refused}),
                  2)
            << stdErr.toStdString();
        EXPECT_EQ(contents(client), before);
        EXPECT_NE(programrun::TakeStarted(client), QStringList({QStringLiteral("<not started>")}));
    }
    // The refusals name their cause: the missing file, the SSL address that failed.
    const QString log = logMessages().join('\n');
    EXPECT_TRUE(log.contains(QStringLiteral("Не найден файл \"%1/nobody.key\"").arg(folder(QStringLiteral("empty")))))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("corbaloc:ssliop:1.2@127.0.0.1:%1/").arg(corbaPort))) << log.toStdString();

    // With the user's own certificate it runs.
    QFile::remove(logPath);
    EXPECT_EQ(run(client, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")},
                  {QStringLiteral("PELMAR_SSL_DIR=") + sslFolder}),
              0)
        << stdErr.toStdString();
    expectUpdatedAndRestarted();
}

TEST_F(EnterpriseRunTest, ProxyWithIntegratedNtlmLogonUpdatesTheFolder)
{
    if (!TSquidProxy::Installed())
        GTEST_SKIP() << "squid is not installed (" << TSquidProxy::Program().toStdString() << "): ./dev setup";
    TSquidProxy proxy;
    ASSERT_TRUE(proxy.Start()) << proxy.Error.toStdString();
    fillTrees();
    startServer();
    write(client + QStringLiteral("/Tarvo2Clnt.ini"),
          QStringLiteral("[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=http://127.0.0.1:%1/\r\nProxyEnable=TRUE\r\n"
                         "ProxyServer=127.0.0.1\r\nProxyPort=%2\r\nProxyAuthentication=AUTO\r\n")
              .arg(httpPort)
              .arg(proxy.Port())
              .toUtf8());

    EXPECT_EQ(run(client, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0) << stdErr.toStdString();
    expectUpdatedAndRestarted();

    // Every request went through the proxy, which first asked for a logon
    // and then let through only authenticated ones.
    proxy.Stop();
    const QStringList log = proxy.AccessLog();
    int asked = 0, passed = 0;
    for (const QString &line : log) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        ASSERT_GE(fields.size(), 8) << line.toStdString();
        if (fields[6] == QLatin1String("error:transaction-end-before-headers"))
            continue; // the start's probe: connected, sent nothing
        if (fields[3].endsWith(QLatin1String("/407")))
            ++asked;
        else if (fields[3].endsWith(QLatin1String("/200")) && fields[7] != QLatin1String("-"))
            ++passed;
        else
            ADD_FAILURE() << "neither a logon question nor an authenticated request: " << line.toStdString();
    }
    EXPECT_GE(asked, 1);
    EXPECT_GE(passed, 4) << "login, compare, downloads and logout";
}
