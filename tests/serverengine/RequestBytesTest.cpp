// The requests of a login and of an update travel as the same bytes in every
// run: attributes in the protocol's order whatever the process's hash seed,
// and the "get_file" offset in its spaced form. The test runs in this process
// and again in child processes, each comparing with the same fixtures.
#include "ServerEngineFixture.h"

#include "common/Conversions.h"

#include <QCoreApplication>
#include <QProcess>

using namespace serverenginetest;

namespace {

// Runs one login and one update against the in-process reference server and compares the task
// texts it received with literal strings. The first process then starts its own executable again,
// limited to this test and with an environment variable set; a child that sees the variable stops
// after its own comparison. Qt normally picks a new hash seed for each process, so an attribute
// order taken from a hash would show up as a difference.
const char *const ChildVariable = "UPDATER_REQUEST_BYTES_CHILD";
// A single child could agree by chance; several make an order that depends on the seed more likely
// to show.
constexpr int ChildRuns = 4;

// The texts of both login requests and of the update's requests, as the
// server received them.
const QStringList Fixtures = {
    QStringLiteral("<SESSIONPROVIDER action=\"check_sessions_count\" LOGIN=\"ivanov\" CERTSN=\"\" CERTISSUERSN=\"\" "
                   "TRUST_CODE=\"51040d8c051d9063ae18e45b8d7c9ef8\" zip_result=\"1\"/>"),
    QStringLiteral("<SESSIONPROVIDER action=\"login\" LOGIN=\"ivanov\" PASSWORD=\"ver3:013829D285F3FD24225F43D39E643716\" "
                   "BUDGET_ID=\"3\" CURDATE=\"2019-05-07\" TRUST_CODE=\"7f8768d84a93eea5e3584d98f70cdf8e\" zip_result=\"1\"/>"),
    QStringLiteral("<CLIENTUPDATE action=\"compare_files\" TRUST_CODE=\"116b82e06374da0d405e9fba926dcf98\" zip_result=\"1\">"
                   "<FILE><FILE NAME=\"data\\Файл &amp; 'один'.dll\" SIZE=\"3\" TIME=\"2023-03-14T10:20:37.250\" CRC=\"1063113957\"/>"
                   "<FILE NAME=\"MainController.exe\" SIZE=\"9\" TIME=\"2023-03-14T10:22:10.250\" CRC=\"2056162968\"/>"
                   "</FILE><RESOURCE><RESOURCE NAME=\"CLIENT\"/></RESOURCE></CLIENTUPDATE>"),
    QStringLiteral("<CLIENTUPDATE action=\"get_file\" file_name=\"\\data\\big file.bin\" max_size=\"100000\" offset = \"0\" "
                   "TRUST_CODE=\"37fde5416bfe6a2cf432584efbecb111\" zip_result=\"1\"/>"),
    QStringLiteral("<CLIENTUPDATE action=\"get_file\" file_name=\"\\data\\big file.bin\" max_size=\"100000\" "
                   "offset = \"100000\" TRUST_CODE=\"37fde5416bfe6a2cf432584efbecb111\" zip_result=\"1\"/>"),
    QStringLiteral("<CLIENTUPDATE action=\"get_file\" file_name=\"\\MainController.exe\" max_size=\"100000\" offset = \"0\" "
                   "TRUST_CODE=\"37fde5416bfe6a2cf432584efbecb111\" zip_result=\"1\"/>"),
};

} // namespace

TEST_F(ServerEngineTest, RequestsAreTheSameBytesInEveryProcess)
{
    served->Write("MainController.exe", "version 2", FixedTime());
    // 150000 bytes at 100000 a request give two get_file tasks, at offsets 0 and 100000.
    served->Write("data/big file.bin", Pattern(150000), FixedTime(3));
    program->Write("MainController.exe", "version 1", FixedTime(100));
    // The name brings Cyrillic, spaces, an ampersand and apostrophes into the request; inside the
    // double-quoted attribute only the ampersand is escaped.
    program->Write("data/Файл & 'один'.dll", "old", FixedTime(7));

    // SetUp has already opened a session for "nobody". It is closed and the log cleared so that
    // the lists below hold only what this test sends.
    ServerSession().Close(false);
    server->protocol.ClearLog();
    server->protocol.AddUser(QStringLiteral("ivanov"), QStringLiteral("секрет"));
    ServerSession().Open(QStringLiteral("ivanov"), QStringLiteral("секрет"), 3, EncodeDate(2019, 5, 7));
    const QStringList login = server->Tasks(QStringLiteral("check_sessions_count")) + server->Tasks(QStringLiteral("login"));
    auto engine = Engine();
    engine->UpdateFiles({QStringLiteral("CLIENT")});
    // The list is grouped by action, with arrival order kept only within an action, so Fixtures
    // must follow the same grouping.
    const QStringList requests =
        login + server->Tasks(QStringLiteral("compare_files")) + server->Tasks(QStringLiteral("get_file"));
    EXPECT_EQ(requests, Fixtures);

    // Without this return each child would start children of its own.
    if (qEnvironmentVariableIsSet(ChildVariable))
        return;
    for (int run = 0; run < ChildRuns; ++run) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter repeats the test's name and must change with it: by default gtest exits with
        // 0 when no test matches, so the children would pass without comparing anything.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ServerEngineTest.RequestsAreTheSameBytesInEveryProcess")});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    }
}
