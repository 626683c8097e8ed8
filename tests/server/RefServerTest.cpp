// The reference server itself: what it refuses, compression both ways, the
// fault switches, and the program with its command line.
#include "ServerFixture.h"

#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "server/transport/Compression.h"
#include "tools/refserver/RefDocuments.h"
#include "tools/refserver/RefFaults.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <random>

using RefServerTest = ServerFixture;

namespace {

constexpr bool UnderThreadSanitizer()
{
#if defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

} // namespace

TEST_F(RefServerTest, RefusesRequestsWithoutTheRightTrustCode)
{
    OpenNobody();
    const auto send = [&](const QString &task) {
        QString result;
        Server->ProcessJob(task, result);
        return result;
    };
    const QString bad = send(QStringLiteral("<REFTEST action=\"echo\" TRUST_CODE=\"0123\"/>"));
    EXPECT_TRUE(bad.startsWith(QStringLiteral("error:"))) << qPrintable(bad);
    EXPECT_TRUE(bad.contains(QStringLiteral("Неверный код доверия запроса")));
    EXPECT_TRUE(send(QStringLiteral("<REFTEST action=\"echo\"/>")).startsWith(QStringLiteral("error:")));

    const QString good = send(QStringLiteral("<REFTEST action=\"echo\" TRUST_CODE=\"%1\"/>")
                                  .arg(refserver::TrustCode(refserver::ParseElement(QStringLiteral("<REFTEST action=\"echo\"/>")))));
    EXPECT_EQ(RootAttr(good, QStringLiteral("session_user")), QStringLiteral("nobody"));
    EXPECT_TRUE(send(QStringLiteral("not xml")).contains(QStringLiteral("Ошибка разбора запроса")));
}

TEST_F(RefServerTest, UnknownSessionsAndRequestsAreServerErrors)
{
    const refserver::TRefAnswer noSession = Protocol.ProcessJob(
        999, QStringLiteral("<REFTEST action=\"echo\" TRUST_CODE=\"%1\"/>").arg(refserver::TrustCode(
                 refserver::ParseElement(QStringLiteral("<REFTEST action=\"echo\"/>")))));
    EXPECT_TRUE(noSession.Text.startsWith(QStringLiteral("error:<ERROR code=\"8\"")));
    EXPECT_THROW(Protocol.Call(QStringLiteral("job_explode"), 0, {}), refserver::ERefBadRequest);
    EXPECT_THROW(Protocol.Call(QStringLiteral("job_fetch"), 0, {}), refserver::ERefBadRequest);
    EXPECT_TRUE(Protocol.GetJobStatus(0, 12345).Text.startsWith(QStringLiteral("error:")));
}

TEST_F(RefServerTest, LargeRequestsAndResultsTravelCompressed)
{
    OpenNobody();
    const QString blob(20000, QChar(0x0416)); // Cyrillic: two bytes each
    QString data;
    Task(QStringLiteral("echo"), {{QStringLiteral("blob"), blob}, {QStringLiteral("size"), QStringLiteral("30000")}})
        ->Exec(data);
    EXPECT_EQ(RootAttr(data, QStringLiteral("blob")), blob);
    EXPECT_EQ(refserver::ParseElement(data).firstChildElement(QStringLiteral("DATA")).text().size(), 30000);

    // The server compresses only when asked to, and only large results.
    const QString task = Protocol.Tasks().last();
    EXPECT_TRUE(Protocol.ProcessJob(Server->SessionID(), task).Compress);
    QByteArray wire = Protocol.ProcessJob(Server->SessionID(), task).Text.toUtf8();
    CompressBytes(wire);
    EXPECT_TRUE(wire.startsWith("gzipv2"));
}

TEST_F(RefServerTest, AccountsForEveryRequestWithTheFileAndOffsetOfGetFile)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    std::mt19937 random(28);
    QByteArray bytes(150000, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(random()); // nothing that compresses
    QFile file(root.filePath(QStringLiteral("a b.ocx")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    Protocol.SetRootFolder(root.path());
    const QString account = root.filePath(QStringLiteral("account.tsv"));
    Http.Accounting().Open(account);

    OpenNobody();
    QString data;
    Server->GetNServerTaskIntf(LoadXMLRoot(QStringLiteral(
                                   "<CLIENTUPDATE action=\"get_file\" file_name=\"\\a b.ocx\" max_size=\"100000\" offset = \"100000\"/>")))
        ->Exec(data);
    EXPECT_EQ(RootAttr(data, QStringLiteral("part_size")), QStringLiteral("50000"));

    QFile lines(account);
    ASSERT_TRUE(lines.open(QIODevice::ReadOnly));
    const QStringList all = QString::fromUtf8(lines.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(all.size(), Http.RequestCount());
    QStringList getFile;
    for (const QString &line : all) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 6) << line.toStdString();
        EXPECT_EQ(fields[0], QStringLiteral("127.0.0.1"));
        if (fields[2] == QLatin1String("get_file"))
            getFile = fields;
    }
    ASSERT_FALSE(getFile.isEmpty()) << all.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(getFile[1], QStringLiteral("job_process"));
    EXPECT_EQ(getFile[5], QStringLiteral("\\a b.ocx@100000"));
    // The 50,000 bytes of the chunk, in base64, compressed or not.
    EXPECT_GT(getFile[4].toLongLong(), 50000);
    EXPECT_GT(getFile[3].toLongLong(), 0);
}

TEST_F(RefServerTest, JobsCanBeStartedAndCancelledDirectly)
{
    OpenNobody();
    TXMLRoot doc = refserver::NewRoot(QStringLiteral("REFTEST"));
    doc.setAttribute(QStringLiteral("action"), QStringLiteral("echo"));
    doc.setAttribute(QStringLiteral("polls"), QStringLiteral("5"));
    doc.setAttribute(QStringLiteral("TRUST_CODE"), refserver::TrustCode(doc));
    const int id = Server->StartJob(refserver::ElementText(doc));
    EXPECT_GT(id, 0);
    EXPECT_TRUE(Server->CancelJob(id));
    EXPECT_FALSE(Server->CancelJob(id)); // already cancelled
    TNServerJobStatus status;
    Server->GetJobStatus(id, status);
    EXPECT_EQ(status.GlobalCompletionStatus, status.GlobalWorkAmount);
    QString result;
    Server->FetchJob(id, result);
    EXPECT_TRUE(result.startsWith(QStringLiteral("error:")));
}

TEST(RefFaultsTest, ParsesSwitchesAndFiresAtTheNthMatch)
{
    using refserver::TRefFaultKind;
    const refserver::TRefFault f = refserver::TRefFaults::Parse(QStringLiteral("error:job_process@get_file:2:Сбой: диск"));
    EXPECT_EQ(f.Kind, TRefFaultKind::ErrorDocument);
    EXPECT_EQ(f.Method, QStringLiteral("job_process"));
    EXPECT_EQ(f.Action, QStringLiteral("get_file"));
    EXPECT_EQ(f.Nth, 2);
    EXPECT_EQ(f.Text, QStringLiteral("Сбой: диск"));
    EXPECT_EQ(refserver::TRefFaults::Parse(QStringLiteral("delay::0:250")).DelayMs, 250);
    for (const char *bad : {"explode", "delay::1:x", "http500:job_fetch:-1", "reset::z"})
        EXPECT_THROW(refserver::TRefFaults::Parse(QLatin1String(bad)), std::invalid_argument) << bad;

    refserver::TRefFaults faults;
    faults.Add(f);
    faults.Add(refserver::TRefFaults::Parse(QStringLiteral("http500:job_fetch")));
    QList<bool> fired;
    for (const char *action : {"get_file", "compare_files", "get_file", "get_file"})
        fired << faults.Next(QStringLiteral("job_process"), QLatin1String(action)).has_value();
    EXPECT_EQ(fired, (QList<bool>{false, false, true, false}));
    EXPECT_TRUE(faults.Next(QStringLiteral("job_fetch"), QString()).has_value());
    EXPECT_TRUE(faults.Next(QStringLiteral("job_fetch"), QString()).has_value());
}

TEST(RefServerProgramTest, PrintsItsPortAndServesLogins)
{
    if (UnderThreadSanitizer()) {
        // Starting a process forks this multi-threaded one, which the thread
        // sanitizer does not support (its descriptor records go astray).
        GTEST_SKIP() << "process start not supported under ThreadSanitizer";
    }
    TScriptedUserInterface ui;
    QTemporaryDir root;
    QProcess process;
    process.start(QStringLiteral(UPDATER_BUILD_DIR "/tools/refserver/refserver"),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--root"), root.path()});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(process.waitForReadyRead(20000)) << process.readAllStandardError().constData();
    bool ok = false;
    const int port = QString::fromLatin1(process.readLine()).trimmed().toInt(&ok);
    ASSERT_TRUE(ok);
    {
        TMemIniFile ini;
        ini.SetText(HttpIniText(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        TNServer server;
        server.Init(&ini);
        server.OpenNoBody();
        EXPECT_TRUE(server.Active());
        server.Close(true);
    }
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);

    QProcess refused;
    refused.start(QStringLiteral(UPDATER_BUILD_DIR "/tools/refserver/refserver"),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--root"), root.path() + "/none"});
    ASSERT_TRUE(refused.waitForFinished(20000));
    EXPECT_EQ(refused.exitCode(), 2);
}

TEST(RefSessionsTest, NobodySessionsRunSideBySideNamedUsersKeepOne)
{
    refserver::TRefProtocol protocol;
    protocol.AddUser(QStringLiteral("ivanov"), QStringLiteral("p"));
    const qint64 first = protocol.OpenSession(QStringLiteral("nobody"));
    const qint64 second = protocol.OpenSession(QStringLiteral("NOBODY"));
    EXPECT_FALSE(protocol.HasSessionFor(QStringLiteral("nobody"))) << "a new nobody login never ends another";
    EXPECT_EQ(protocol.SessionUser(first), QStringLiteral("nobody"));
    EXPECT_FALSE(protocol.SessionUser(second).isEmpty());

    const qint64 named = protocol.OpenSession(QStringLiteral("ivanov"));
    EXPECT_TRUE(protocol.HasSessionFor(QStringLiteral("Ivanov")));
    protocol.OpenSession(QStringLiteral("ivanov"));
    EXPECT_TRUE(protocol.SessionUser(named).isEmpty()) << "a named user's older session is ended";
    EXPECT_EQ(protocol.SessionCount(), 3);
}
