// `updater --check` against the reference server and a share: the list of
// what an update would copy and delete, in native paths, and the exit code
// for pending or none; no file of the program folder, no journal, no
// registry value changes, and no client is started.
#include "support/TestPrint.h"
#include "ProgramFixture.h"

#include "platform/Registry.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <sqlite3.h>

namespace {

// Every file below the folders with a digest of its content.
QMap<QString, QByteArray> snapshot(const QStringList &folders)
{
    QMap<QString, QByteArray> files;
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path, QCryptographicHash::hash(programrun::Read(path), QCryptographicHash::Md5));
        }
    }
    return files;
}

// Every value of the user's registry, as rows of its store (the keys that
// opening a section makes are not values).
QStringList registryValues()
{
    QStringList rows;
    sqlite3 *db = nullptr;
    const QByteArray path = (qEnvironmentVariable("PELMAR_REGISTRY_DIR") + QStringLiteral("/registry.db")).toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT key, name, type, hex(data) FROM \"values\" ORDER BY key, name", -1, &statement,
                               nullptr)
            == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QStringList row;
                for (int i = 0; i < 4; ++i)
                    row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)));
                rows << row.join(QLatin1Char('|'));
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

class CheckRunTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        writeClient(reference, QStringLiteral("2"));
        write(reference + QStringLiteral("/Grid.ocx"), "grid 2");
        write(client + QStringLiteral("/Grid.ocx"), "grid 1");
        write(client + QStringLiteral("/Retired.ocx"), "old");
        // The user's registry exists, as on a desktop where the client ran.
        platform::TRegistry reg;
        reg.SetRootKey(platform::RegHive::CurrentUser);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Pelmar\\Other"), true));
        reg.WriteString(QStringLiteral("Value"), QStringLiteral("kept"));
    }
    // The program folder, the journals and status files.
    QStringList watched() const
    {
        return {client, qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ClientUpdater/Journal")};
    }
    int check(QString &out)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("UPDATER_UNATTENDED"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(client);
        p.start(client + QStringLiteral("/updater"), {QStringLiteral("--check"), QStringLiteral("/PREFIX:T")});
        EXPECT_TRUE(p.waitForFinished(60000));
        out = QString::fromUtf8(p.readAllStandardOutput());
        stdErr = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
    void useShare()
    {
        for (const QString &name : QDir(reference).entryList(QDir::Files))
            QFile::copy(reference + QLatin1Char('/') + name, share + QLatin1Char('/') + name);
        write(share + QStringLiteral("/servintf.dll"), "interface library");
        write(reference + QStringLiteral("/.clientupdate.xml"),
              QStringLiteral("<ANSWER client_update_type_default=\"1\" client_share_folder=\"%1\"/>").arg(share).toUtf8());
    }
};

} // namespace

TEST_F(CheckRunTest, ListsThePendingChangesAndChangesNothing)
{
    for (const bool fromShare : {false, true}) {
        SCOPED_TRACE(fromShare ? "share" : "server");
        if (fromShare)
            useShare();
        startServer();
        const QMap<QString, QByteArray> before = snapshot(watched());
        const QStringList valuesBefore = registryValues();
        ASSERT_FALSE(valuesBefore.isEmpty());
        QString out;

        EXPECT_EQ(check(out), 100) << stdErr.toStdString();

        EXPECT_EQ(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  QStringList({QStringLiteral("copy ") + client + QStringLiteral("/Grid.ocx"),
                               QStringLiteral("copy ") + client + QStringLiteral("/MainController.exe"),
                               QStringLiteral("delete ") + client + QStringLiteral("/Retired.ocx")}));
        EXPECT_EQ(snapshot(watched()), before);
        EXPECT_EQ(registryValues(), valuesBefore);
        EXPECT_EQ(startedWith(300), QStringList({QStringLiteral("<not started>")}));
        EXPECT_EQ(logMessages().last(), QStringLiteral("Result: 100 pending: copied 0, deleted 0, left 0"));
    }
}

TEST_F(CheckRunTest, UpToDateEndsWithZeroAndServerErrorsWithTheUsualCode)
{
    startServer();
    EXPECT_EQ(run({QStringLiteral("/UPDATEMODE"), QStringLiteral("/PREFIX:T")}), 0) << stdErr.toStdString();
    QString out;
    EXPECT_EQ(check(out), 0) << stdErr.toStdString();
    EXPECT_EQ(out, QString());
    EXPECT_EQ(logMessages().last(), QStringLiteral("Result: 0 current: copied 0, deleted 0, left 0"));

    writeSettings(QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_EQ(check(out), 2) << stdErr.toStdString();
    EXPECT_EQ(out, QString());
}
