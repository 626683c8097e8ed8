// The CORBA transport against recording stand-ins of the server interface
// library (the test component library registers the same class ids): which
// calls it makes, in which order, with which values.
#include "base/Exception.h"
#include "common/MemIniFile.h"
#include "common/VarsInit.h"
#include "server/transport/ClientIniParams.h"
#include "server/transport/CorbaFactory.h"
#include "server/transport/CorbaIntf.h"
#include "support/ErrorText.h"
#include "tests/com/ComTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One row: the keys of the CORBA section, and the location text expected for each of the three
// server objects.
struct LocationCase {
    const char *name;
    const char *corba; // section CORBA
    const char *session, *dataSet, *engine;
};

TEST(CorbaLocations, BuiltFromServerEntriesWhereNotGiven)
{
    // Each entry of Server becomes one corbaloc text per object, and several are joined with a
    // semicolon, the separator at which TServiceCore::SetLocation splits. In the second row the
    // explicit engine wins for the engine alone, while the other two are still built from Server.
    // With all three given, no Server is needed.
    const LocationCase cases[] = {
        {"two entries, one text each, in order", "Server=srv1:2001;10.0.0.2:2002",
         "corbaloc:iiop:1.2@srv1:2001/SessionProvider;corbaloc:iiop:1.2@10.0.0.2:2002/SessionProvider",
         "corbaloc:iiop:1.2@srv1:2001/DataSetProvider;corbaloc:iiop:1.2@10.0.0.2:2002/DataSetProvider",
         "corbaloc:iiop:1.2@srv1:2001/TransactEngine;corbaloc:iiop:1.2@10.0.0.2:2002/TransactEngine"},
        {"explicit engine kept", "TransactEngine=corbaloc:iiop:1.2@other:9/TE\nServer=srv1:2001",
         "corbaloc:iiop:1.2@srv1:2001/SessionProvider", "corbaloc:iiop:1.2@srv1:2001/DataSetProvider",
         "corbaloc:iiop:1.2@other:9/TE"},
        {"all explicit, no server", "SessionProvider=a\nDataSetProvider=b\nTransactEngine=c", "a", "b", "c"},
    };
    for (const LocationCase &c : cases) {
        TMemIniFile ini;
        // The section header is added here, so the rows hold only keys.
        ini.SetText(QStringLiteral("[CORBA]\n") + QString::fromUtf8(c.corba));
        const TCorbaIntf corba(&ini);
        EXPECT_EQ(corba.SessionProviderLocation(), QString::fromUtf8(c.session)) << c.name;
        EXPECT_EQ(corba.DataSetProviderLocation(), QString::fromUtf8(c.dataSet)) << c.name;
        EXPECT_EQ(corba.TransactEngineLocation(), QString::fromUtf8(c.engine)) << c.name;
        // None of the rows has a UseSSL key, and its absence must mean off.
        EXPECT_FALSE(corba.UseSSL()) << c.name;
    }
}

TEST(CorbaLocations, MissingLocationsNameTheSettingsFile)
{
    const QString expected = QStringLiteral("В ini-файле '%1' не найдены параметры соединения к серверу");
    TMemIniFile ini(QStringLiteral("C:\\cfg\\absent.ini"));
    // Two of three locations are not enough: the engine has neither a key of its own nor a Server
    // entry to be built from.
    ini.SetText(QStringLiteral("[CORBA]\nSessionProvider=a\nDataSetProvider=b\nUseSSL=TRUE"));
    // The settings file was named with backslashes, but the message shows it with forward slashes.
    EXPECT_EQ(messageOf<Exception>([&] { TCorbaIntf corba(&ini); }), expected.arg(QStringLiteral("C:/cfg/absent.ini")));

    // Without an INI object the keys come from the program's settings file.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Tarvo2Clnt.ini"));
    QFile settings(file);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[SERVER]\nServerMode=CORBA\n");
    settings.close();
    ResetVars();
    // The order matters: the variables are reset before the name is set, which would otherwise be
    // lost, and the client parameters after it, so that values read earlier from another file are
    // not used.
    Vars().IniFileName = file;
    ResetClientParams();
    EXPECT_EQ(messageOf<Exception>([] { TCorbaIntf corba(nullptr); }), expected.arg(file));
    // Both are global; without the reset later tests would go on using a file that vanishes with
    // the temporary folder.
    ResetClientParams();
    ResetVars();
}

TEST(CorbaLocations, SslSettings)
{
    TMemIniFile ini;
    // The value is compared without regard to case, so mixed case counts as true. Below, "yes"
    // does not: only the word itself switches SSL on.
    ini.SetText(QStringLiteral("[CORBA]\nServer=h:1\nUseSSL=tRuE\nSSLProvider=Certs.Provider"));
    const TCorbaIntf on(&ini);
    EXPECT_TRUE(on.UseSSL());
    EXPECT_EQ(on.SSLCertificateProviderName(), QStringLiteral("Certs.Provider"));

    ini.SetText(QStringLiteral("[CORBA]\nServer=h:1\nUseSSL=yes"));
    EXPECT_FALSE(TCorbaIntf(&ini).UseSSL());
}

TEST(CorbaLocations, TheSessionsFactoryMakesThisTransport)
{
    // Clears the factory and keeps the previous one, so the connection below can only come from
    // the factory that the next line installs.
    const TCorbaConnectionFactory previous = SetCorbaConnectionFactory(nullptr);
    InstallCorbaConnectionFactory();
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[CORBA]\nServer=h:7"));
    const INServerConnectionPtr connection = CreateCorbaConnection(&ini);
    // The pointer type alone would not show which transport was made; the cast does.
    const auto *corba = dynamic_cast<TCorbaIntf *>(connection.get());
    ASSERT_TRUE(corba);
    EXPECT_EQ(corba->TransactEngineLocation(), QStringLiteral("corbaloc:iiop:1.2@h:7/TransactEngine"));
    // The factory is global, so the one found at the start is put back for later tests.
    SetCorbaConnectionFactory(previous);
}

TEST(CorbaLibrary, MissingLibraryIsReportedByName)
{
    // With the class tables reset the server interface classes cannot be found. The constructor
    // does not need them; the missing library is noticed only in Connect.
    ResetComTables();
    TCorbaIntf corba(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    EXPECT_EQ(messageOf<Exception>([&] { corba.Connect(QStringLiteral("nobody"), false); }),
              QStringLiteral("Необходимая библиотека \"ServIntf.dll\" не найдена!"));
}

// Each test gets its own TComTestLib, which registers the classes anew, empties the call log, and
// sets both options back to 0 at the end.
class CorbaIntfFakeTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without the library's exports.
    void SetUp() override { ASSERT_TRUE(FLib.Loaded()); }

    TComTestLib FLib;
};

TEST_F(CorbaIntfFakeTest, ConnectCreatesTheObjectsInOrderAndCutsSessionIds)
{
    TCorbaIntf corba(QStringLiteral("sp-loc"), QStringLiteral("ds-loc"), QStringLiteral("te-loc"));
    EXPECT_EQ(corba.GetConnectionMode(), QStringLiteral("CORBA"));
    corba.Connect(QStringLiteral("nobody"), false);
    // The ORB comes first, then the data set, engine and session objects, each given its location
    // before its other settings. The -1 is VARIANT_TRUE. The session object gets no call timeout.
    EXPECT_EQ(FLib.TakeLog(), (QStringList{
                                  "ORB.Initialize(1)",
                                  "DS.SetLocation(ds-loc)", "DS.SetFailover(-1)", "DS.SetCallTimeout(0)",
                                  "TE.SetLocation(te-loc)", "TE.SetFailover(-1)", "TE.SetCallTimeout(0)",
                                  "SP.SetLocation(sp-loc)", "SP.SetFailover(-1)",
                              }));

    // The value needs 33 bits. Only the low 32 are passed on, so 0x180000005 arrives as
    // 0x80000005, which is negative as a signed number.
    corba.SetSessionID(Q_INT64_C(0x180000005));
    EXPECT_EQ(FLib.TakeLog(), (QStringList{"SP.SetSessionID(0x80000005)", "TE.SetSessionID(0x80000005)",
                                           "DS.SetSessionID(0x80000005)"}));
    // The largest positive 32-bit value must pass unchanged. Taking the log also empties it, so
    // the check after BeforeLogout sees that call alone.
    corba.SetSessionID(Q_INT64_C(0x7FFFFFFF));
    EXPECT_EQ(FLib.TakeLog().first(), QStringLiteral("SP.SetSessionID(0x7fffffff)"));

    corba.BeforeLogout();
    EXPECT_EQ(FLib.TakeLog(), QStringList{"TE.SetCallTimeout(0)"});
}

TEST_F(CorbaIntfFakeTest, DisconnectClearsTheSessionAndReleasesEverythingThenConnectsAgain)
{
    TCorbaIntf corba(QStringLiteral("sp"), QStringLiteral("ds"), QStringLiteral("te"));
    corba.Connect(QStringLiteral("nobody"), false);
    corba.SetSessionID(101);
    FLib.TakeLog();

    corba.Disconnect();
    // The session is cleared while the objects still exist to be told. They are released after
    // that, and the ORB, created first, goes last.
    EXPECT_EQ(FLib.TakeLog(),
              (QStringList{"SP.SetSessionID(0x00000000)", "TE.SetSessionID(0x00000000)", "DS.SetSessionID(0x00000000)",
                           "DS.Release", "TE.Release", "SP.Release", "ORB.Release"}));
    // Nothing left to tell before a logout.
    corba.BeforeLogout();
    EXPECT_TRUE(FLib.TakeLog().isEmpty());

    corba.Connect(QStringLiteral("nobody"), false);
    // The same nine calls as in the test above: one for the ORB, three each for the data set and
    // engine objects, two for the session object.
    EXPECT_EQ(FLib.TakeLog().size(), 9);
}

TEST_F(CorbaIntfFakeTest, PasswordLoginWithSslAsksTheCertificateProviderCertificateLoginDoesNot)
{
    TMemIniFile ini;
    ini.SetText(QStringLiteral("[CORBA]\nServer=h:1\nUseSSL=TRUE\nSSLProvider=comtestlib.certprovider"));
    TCorbaIntf corba(&ini);

    corba.Connect(QStringLiteral("ivanov"), false);
    const QStringList log = FLib.TakeLog();
    ASSERT_GE(log.size(), 11);
    // The eleven lines are the ORB, four questions to the certificate provider, five SSL settings
    // and the first location. The SSL settings must be complete before any object receives an
    // address.
    EXPECT_EQ(log.mid(0, 11), (QStringList{
                                  "ORB.Initialize(1)",
                                  "Cert.GetPrivateKeyFile(ivanov)",
                                  "Cert.GetKeyPassword(ivanov)",
                                  "Cert.GetAuthorityFile()",
                                  "Cert.GetCertificateFile(ivanov)",
                                  "SSL.SetEnabled(-1)",
                                  "SSL.SetCertificateFile(cert-of-ivanov)",
                                  "SSL.SetPrivateKeyFile(key-of-ivanov)",
                                  "SSL.SetAuthorityFile(authority)",
                                  "SSL.SetKeyPassword(password-of-ivanov)",
                                  "DS.SetLocation(corbaloc:iiop:1.2@h:1/DataSetProvider)",
                              }));
    corba.Disconnect();
    // Drops the lines of the first login, which would make the loop below fail.
    FLib.TakeLog();

    // The same settings with UseSSL still on; only the second argument differs, and it must keep
    // both the provider and the SSL settings untouched.
    corba.Connect(QStringLiteral("ivanov"), true);
    for (const QString &line : FLib.TakeLog())
        EXPECT_FALSE(line.startsWith(QLatin1String("Cert.")) || line.startsWith(QLatin1String("SSL."))) << line.toStdString();
}

TEST_F(CorbaIntfFakeTest, ProcessJobPacksOnlyLargeCompressedTasksAndUnpacksTheResult)
{
    TCorbaIntf corba(QStringLiteral("sp"), QStringLiteral("ds"), QStringLiteral("te"));
    corba.Connect(QStringLiteral("nobody"), false);
    FLib.TakeLog();
    // The limit is exclusive: 8192 bytes still travel plain, 8193 are packed. Without the
    // compressed flag even 9000 bytes stay plain.
    struct Case {
        int size;
        bool compressed;
        const char *arrives;
    } cases[] = {{8192, true, "plain"}, {8193, true, "packed"}, {9000, false, "plain"}};
    for (const Case &c : cases) {
        // Two-byte characters: the threshold counts UTF-8 bytes.
        const QString task = QString(c.size / 2, QChar(0x0436)) + QString(c.size % 2, QLatin1Char('x'));
        QString result;
        corba.ProcessJob(task, c.compressed, result);
        // The task comes back as the result, so equality shows that whatever was packed on the way
        // has been unpacked.
        EXPECT_EQ(result, task) << c.size;
        const QStringList log = FLib.TakeLog();
        ASSERT_EQ(log.size(), 1);
        // The logged call ends with the form in which the task reached the engine.
        EXPECT_TRUE(log.first().endsWith(QStringLiteral("%1)").arg(c.arrives))) << log.first().toStdString();
    }
}

TEST_F(CorbaIntfFakeTest, JobAndMetadataCallsPassThrough)
{
    TCorbaIntf corba(QStringLiteral("sp"), QStringLiteral("ds"), QStringLiteral("te"));
    corba.Connect(QStringLiteral("nobody"), false);
    FLib.TakeLog();

    EXPECT_EQ(corba.StartJob(QStringLiteral("<REFTEST/>")), 42);
    EXPECT_EQ(FLib.TakeLog(), QStringList{"TE.StartJob(<REFTEST/>)"});
    EXPECT_TRUE(corba.CancelJob(3)); // a 16-bit 1 counts as true
    EXPECT_FALSE(corba.CancelJob(4));
    QString text;
    corba.GetJobStatus(5, text);
    EXPECT_EQ(text, QStringLiteral("<JOB job_id=\"5\"/>"));
    // The answer contains Cyrillic letters, so this also checks that the text is decoded as UTF-8
    // on the way back.
    corba.FetchJob(7, text);
    EXPECT_EQ(text, QStringLiteral("<JOB fetched=\"7\">тест</JOB>"));
    corba.GetMetadata(QStringLiteral("Budgets"), text);
    EXPECT_EQ(text, QStringLiteral("<METADATA provider=\"Budgets\"/>"));
}

TEST_F(CorbaIntfFakeTest, EngineWithoutTheExtendedInterfaceFailsByteBlockCalls)
{
    // Set before Connect, so that the engine lacks the interface from the start; the fixture's
    // library object clears the option afterwards.
    FLib.SetOption("no_engine_ex", 1);
    TCorbaIntf corba(QStringLiteral("sp"), QStringLiteral("ds"), QStringLiteral("te"));
    corba.Connect(QStringLiteral("nobody"), false);
    QString result;
    // Both calls that exchange byte blocks must fail with the same message, and the logged index
    // tells which one did not. Connect itself has to succeed without the interface.
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(messageOf<Exception>([&] {
                      if (call == 0)
                          corba.ProcessJob(QStringLiteral("<X/>"), false, result);
                      else
                          corba.FetchJob(1, result);
                  }),
                  QStringLiteral("Ошибка получения интерфейса ITransactEngineEx"))
            << call;
    }
    // The text-based calls do not need it.
    EXPECT_EQ(corba.StartJob(QStringLiteral("<X/>")), 42);
}

TEST_F(CorbaIntfFakeTest, FailureResultsRaiseComErrorsWithTheLibrarysText)
{
    TCorbaIntf corba(QStringLiteral("sp"), QStringLiteral("ds"), QStringLiteral("te"));
    // Before Connect there is no object to call.
    EXPECT_THROW(corba.StartJob(QStringLiteral("<X/>")), EOleSysError);

    corba.Connect(QStringLiteral("nobody"), false);
    // Set only after Connect, so the connection is complete and the failure comes from the session
    // call itself.
    FLib.SetOption("fail_session_id", 1);
    const auto raised = raisedBy<EOleSysError>([&] { corba.SetSessionID(5); });
    ASSERT_TRUE(raised);
    // The text must be the one the library supplies, not a general one derived from the result
    // code, while the code itself is passed on unchanged.
    EXPECT_EQ(raised->Message(), QString::fromUtf8(comtest::FailSessionText));
    EXPECT_EQ(raised->ErrorCode(), E_FAIL);
}

} // namespace
