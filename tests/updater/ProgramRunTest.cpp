// The program binary from start to end: single instance, the settings file
// check, automatic runs from the server and from a share named by the
// server, a failed copy rolled back, and an unreachable server.
#include "support/TestPrint.h"
#include "ProgramFixture.h"

#include "platform/NamedMutex.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTcpServer>

namespace {

QMap<QString, QString> tree(const QString &folder)
{
    return programrun::Digests(folder);
}

class ProgramRunTest : public ProgramFixture {
protected:
    // A parent process that ends on its own shortly.
    qint64 startParent()
    {
        FParent.start(QStringLiteral("sleep"), {QStringLiteral("1")});
        FParent.waitForStarted();
        return FParent.processId();
    }
    void TearDown() override
    {
        FParent.waitForFinished();
    }

    void fillReference()
    {
        writeClient(reference, QStringLiteral("2"));
        write(reference + QStringLiteral("/Grid.ocx"), "grid 2");
        QByteArray big(250000, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 % 251);
        write(reference + QStringLiteral("/Charts.ocx"), big); // several chunks
        write(reference + QStringLiteral("/Empty.bpl"), QByteArray());
        // Older than the reference: the file system's clock is coarse, and a
        // share update takes files of one size and time for the same file.
        const QDateTime installed = QDateTime::currentDateTime().addDays(-1);
        programrun::Write(client + QStringLiteral("/Grid.ocx"), "grid 1", installed);
        programrun::Write(client + QStringLiteral("/Legacy.ocx"), "retired", installed);
        programrun::SetTime(client + QStringLiteral("/MainController.exe"), installed);
    }

    // The share holds the reference files; the server names it with kind 1.
    void useShareNamedByServer()
    {
        fillReference();
        for (const QString &name : QDir(reference).entryList(QDir::Files))
            QFile::copy(reference + QLatin1Char('/') + name, share + QLatin1Char('/') + name);
        write(share + QStringLiteral("/servintf.dll"), "interface library");
        write(reference + QStringLiteral("/.clientupdate.xml"),
              QStringLiteral("<ANSWER client_update_type_default=\"1\" client_share_folder=\"%1\"/>").arg(share).toUtf8());
        startServer();
    }

    QProcess FParent;
};

} // namespace

TEST_F(ProgramRunTest, SecondUpdaterNamesTheHolderAndEndsWithItsCode)
{
    auto held = platform::TNamedMutex::Create(QStringLiteral("Pelmar Soft Mutex: updater"), true);
    ASSERT_TRUE(held && held->Held());
    startServer();
    EXPECT_EQ(run({QStringLiteral("/PREFIX:T"), QStringLiteral("/UPDATEMODE")}), 75);
    EXPECT_EQ(logMessages(),
              QStringList({QStringLiteral("The updater's mutex %1 is held by another updater (process %2): the updater ends.")
                               .arg(platform::NamedMutexFile(QStringLiteral("Pelmar Soft Mutex: updater")))
                               .arg(QCoreApplication::applicationPid()),
                           QStringLiteral("Result: 75 busy: copied 0, deleted 0, left 0")}));
    EXPECT_FALSE(QFile::exists(client + QStringLiteral("/started.txt")));
}

TEST_F(ProgramRunTest, MissingSettingsFileEndsWithCodeOne)
{
    EXPECT_EQ(run({QStringLiteral("/PREFIX:T"), QStringLiteral("/UPDATEMODE")}), 1);
    EXPECT_TRUE(stdErr.contains(QStringLiteral("Не найден файл параметров"))) << stdErr.toStdString();
    const QStringList log = logMessages();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.at(0), QStringLiteral("Updater is starting.."));
    // After the lines that name the settings read.
    const qsizetype error = log.indexOf(QRegularExpression(QStringLiteral("ENError: .*")));
    ASSERT_GE(error, 1) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.at(error).startsWith(QStringLiteral("ENError: Не найден файл параметров \"")));
    EXPECT_TRUE(log.at(error).endsWith(QStringLiteral("Tarvo2Clnt.ini\"")));
}

TEST_F(ProgramRunTest, AutomaticServerRunUpdatesAndRestartsTheClient)
{
    fillReference();
    startServer();
    const qint64 parent = startParent();
    const QString root = QStringLiteral("/ROOTPROCESS:%1").arg(parent);
    EXPECT_EQ(run({root, QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T"), QStringLiteral("/CACHE:c d")}), 0);

    EXPECT_EQ(tree(client), tree(reference));
    EXPECT_EQ(startedWith(), QStringList({root, QStringLiteral("/PREFIX:T"), QStringLiteral("/CACHE:c d"),
                                          QStringLiteral("/AFTERUPDATE")}));
    const QStringList log = logMessages();
    // The old files go once the client has been started again.
    const QStringList expected = {QStringLiteral("Updater is starting.."), QStringLiteral("Controller stopping..."),
                                  QStringLiteral("Update kind: 3"),
                                  QStringLiteral("Client started: ") + client + QStringLiteral("/MainController.exe"),
                                  QStringLiteral("Old files of the update removed, 0 left for a later run"),
                                  QStringLiteral("Updater finished"), QStringLiteral("Connection closing..."),
                                  QStringLiteral("Connection close: ok")};
    qsizetype at = 0;
    for (const QString &line : expected) {
        at = log.indexOf(line, at);
        EXPECT_GE(at, 0) << "missing or out of order: " << line.toStdString() << "\n" << log.join(QLatin1Char('\n')).toStdString();
    }
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.at(log.size() - 2), QStringLiteral("Connection close: ok"));
    // Grid.ocx, Charts.ocx, Empty.bpl and the client copied, Legacy.ocx deleted.
    EXPECT_EQ(log.last(), QStringLiteral("Result: 0 ok: copied 4, deleted 1, left 0"));
}

// Over HTTP the server interface library is copied aside but never read: a
// file of its name that is no library does not stop the run.
TEST_F(ProgramRunTest, HttpRunNeverReadsTheServerInterfaceLibrary)
{
    fillReference();
    write(client + QStringLiteral("/servintf.dll"), "not a library");
    startServer();
    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0);

    EXPECT_EQ(logMessages().value(logMessages().size() - 1), QStringLiteral("Result: 0 ok: copied 4, deleted 1, left 0"))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(read(client + QStringLiteral("/servintf.dll")), "not a library");
}

TEST_F(ProgramRunTest, ShareNamedByTheServerIsUsed)
{
    useShareNamedByServer();
    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0);

    QMap<QString, QString> expected = tree(share);
    expected.remove(QStringLiteral("servintf.dll")); // not one of the client's masks
    EXPECT_EQ(tree(client), expected);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Update kind: 1")));
    EXPECT_EQ(startedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
}

TEST_F(ProgramRunTest, UnattendedFailedCopyRollsBackLogsTheErrorBoxAndRestartsTheClient)
{
    useShareNamedByServer();
    const QMap<QString, QString> before = tree(client);

    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, {QStringLiteral("UPDATER_FAULTS=copy:Grid.ocx")}), 3);

    // Staged copies stay for the next run to reuse; the installed files are as before.
    QMap<QString, QString> after = tree(client);
    after.remove(QStringLiteral("Charts.ocx.~new"));
    after.remove(QStringLiteral("Empty.bpl.~new"));
    EXPECT_EQ(after, before);
    bool boxLogged = false;
    for (const QString &line : logMessages())
        boxLogged = boxLogged || (line.startsWith(QStringLiteral("Unattended")) && line.contains(QStringLiteral("Ошибка в процессе обновления."))
                                  && line.contains(QStringLiteral("-> OK")));
    EXPECT_TRUE(boxLogged) << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(startedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
}

TEST_F(ProgramRunTest, UnreachableServerUnattendedEndsWithCodeTwoAndRestartsTheClient)
{
    fillReference();
    // A port nobody listens on.
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        writeSettings(QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort()));
    }
    const QMap<QString, QString> before = tree(client);
    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 2);
    EXPECT_EQ(tree(client), before);
    EXPECT_EQ(startedWith(), QStringList({QStringLiteral("/PREFIX:T"), QStringLiteral("/AFTERUPDATE")}));
    bool connectionBox = false;
    for (const QString &line : logMessages())
        connectionBox = connectionBox || line.contains(QStringLiteral("Не удалось подключиться к серверу приложения."));
    EXPECT_TRUE(connectionBox);
}

TEST_F(ProgramRunTest, AProgramFolderWithABackslashInItsPathIsRefusedBeforeAnyFileIsTouched)
{
    // "x\y" is one folder name on Linux; taken as a separator it would name
    // the folder x/y, another client's, which would be updated instead.
    fillReference();
    startServer();
    const QString root = QDir::cleanPath(client + QStringLiteral("/.."));
    const QString own = root + QStringLiteral("/x\\y/client");
    const QString other = root + QStringLiteral("/x/y/client");
    programrun::InstallProgram(own, QStringLiteral(UPDATER_BUILD_DIR "/updater/updater"));
    writeClient(other, QStringLiteral("1"));
    for (const QString &folder : {own, other}) {
        ASSERT_TRUE(QFile::copy(client + QStringLiteral("/Tarvo2Clnt.ini"), folder + QStringLiteral("/Tarvo2Clnt.ini")));
        write(folder + QStringLiteral("/Legacy.ocx"), "retired");
    }
    const auto before = tree(other);

    EXPECT_EQ(programrun::Run(own, {QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}, {}, stdErr), 1);
    const QString refusal = QStringLiteral("Путь папки программы содержит символ \"\\\", который программа обновления "
                                           "приняла бы за разделитель папок: ")
                            + own;
    EXPECT_TRUE(stdErr.contains(refusal)) << stdErr.toStdString();
    EXPECT_TRUE(logMessages().join(QLatin1Char('\n')).contains(refusal)) << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(tree(other), before);
    EXPECT_FALSE(QFile::exists(other + QStringLiteral("/started.txt")));
    EXPECT_EQ(read(own + QStringLiteral("/Legacy.ocx")), "retired");
}
