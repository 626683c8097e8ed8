// A download cut off in the middle resumes at the next run: only the rest is
// asked for, the installed files are rolled back exactly in between, and a
// resumed file whose whole CRC32 is not the server's is fetched again.
#include "ServerEngineFixture.h"

#include "common/Conversions.h"
#include "updater/engine/ServerDownload.h"

#include <QRegularExpression>

using namespace serverenginetest;

namespace {

QList<qint64> Offsets(const QStringList &tasks, const QString &fileName)
{
    static const QRegularExpression offset(QStringLiteral("offset\\s*=\\s*\"(\\d+)\""));
    QList<qint64> offsets;
    for (const QString &task : tasks)
        if (task.contains(QStringLiteral("file_name=\"") + fileName + QLatin1Char('"')))
            offsets << offset.match(task).captured(1).toLongLong();
    return offsets;
}

class ResumeDownloadTest : public ServerEngineTest {
protected:
    void SetUp() override
    {
        ServerEngineTest::SetUp();
        served->Write("MainController.exe", "version 2");
        served->Write("big.dll", Pattern(350000, 3), FixedTime(1));
        // Before big.dll: its request must not be sent ahead from the first byte.
        served->Write("a.dll", "new", FixedTime(2));
        program->Write("MainController.exe", "version 1");
        program->Write("big.dll", "the old one");
    }

    QString Partial() const
    {
        return TServerDownload::PartialFileFor(program->Path("big.dll.~new"), FileCRC32(served->Path("big.dll")));
    }

    // The first run loses its connection when it asks for the chunk at 200000.
    void InterruptedRun()
    {
        server->EditAnswers("get_file", [](QDomElement &answer, const refserver::TRefRequest &request) {
            if (request.Attr("offset") == "200000")
                answer.removeChild(answer.firstChildElement("FILE"));
        });
        EXPECT_THROW(Engine()->UpdateFiles({"CLIENT"}), Exception);
        // As the recovery after a crash leaves the folder: no staged copy,
        // so the next run downloads a.dll again, just before big.dll.
        QFile::remove(program->Path("a.dll.~new"));
        QFile::remove(program->Path("big.dll.~new"));
        server->protocol.AddHandler("CLIENTUPDATE", "get_file",
                                    [svc = server->service](refserver::TRefProtocol &s, const refserver::TRefRequest &r) {
                                        return svc->GetFile(s, r);
                                    });
    }

    QMap<QString, QByteArray> Updated() const
    {
        return {{"MainController.exe", "version 2"}, {"big.dll", Pattern(350000, 3)}, {"a.dll", "new"}};
    }
};

} // namespace

TEST_F(ResumeDownloadTest, NextRunAsksOnlyForTheRest)
{
    InterruptedRun();
    EXPECT_EQ(Installed(*program),
              (QMap<QString, QByteArray>{{"MainController.exe", "version 1"}, {"big.dll", "the old one"}}));
    EXPECT_EQ(QFileInfo(Partial()).size(), 200000);

    Engine()->UpdateFiles({"CLIENT"});
    EXPECT_EQ(program->Snapshot(), Updated());
    EXPECT_EQ(Offsets(server->Tasks("get_file"), "\\big.dll"), (QList<qint64>{0, 100000, 200000, 200000, 300000}));
    EXPECT_FALSE(QFileInfo::exists(Partial()));
}

TEST_F(ResumeDownloadTest, ResumedFileThatDiffersIsFetchedFromItsStart)
{
    InterruptedRun();
    {
        QFile partial(Partial()); // a tail written just before a crash
        ASSERT_TRUE(partial.open(QIODevice::ReadWrite));
        ASSERT_TRUE(partial.seek(150000));
        ASSERT_EQ(partial.write(QByteArray(50000, '\0')), 50000);
    }
    Engine()->UpdateFiles({"CLIENT"});
    EXPECT_EQ(program->Snapshot(), Updated());
    EXPECT_EQ(Offsets(server->Tasks("get_file"), "\\big.dll"),
              (QList<qint64>{0, 100000, 200000, 200000, 300000, 0, 100000, 200000, 300000}));
    EXPECT_TRUE(LogText().contains("Resumed download differs from the server's file, fetched again"));
}

// A partial download at the name that is not the run's own is never written
// through: neither a link to an outside file nor a second name of one. The
// update fetches the file whole, and the outside file keeps bytes and mode.
TEST_F(ResumeDownloadTest, PartialThatIsNotTheRunsOwnIsRemovedNeverFollowed)
{
    for (const bool hardLink : {false, true}) {
        SCOPED_TRACE(hardLink ? "hard link" : "symbolic link");
        program->Write("MainController.exe", "version 1");
        program->Write("big.dll", "the old one");
        TTree outside;
        outside.Write("victim", QByteArray(200000, 'v'));
        ASSERT_TRUE(QFile::setPermissions(outside.Path("victim"), QFile::ReadOwner | QFile::WriteOwner));
        QDir().mkpath(QFileInfo(Partial()).path());
        QFile::remove(Partial());
        const QByteArray victim = QFile::encodeName(outside.Path("victim"));
        const QByteArray partial = QFile::encodeName(Partial());
        ASSERT_EQ(hardLink ? ::link(victim.constData(), partial.constData()) : ::symlink(victim.constData(), partial.constData()), 0);

        Engine()->UpdateFiles({"CLIENT"});

        EXPECT_EQ(program->Snapshot(), Updated());
        EXPECT_FALSE(QFileInfo(program->Path("big.dll")).isSymLink());
        EXPECT_EQ(outside.Read("victim"), QByteArray(200000, 'v'));
        EXPECT_EQ(QFile::permissions(outside.Path("victim")), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        EXPECT_FALSE(QFileInfo::exists(Partial()) || QFileInfo(Partial()).isSymLink());
        EXPECT_TRUE(LogText().contains("Partial download removed: " + Partial()));
    }
}
