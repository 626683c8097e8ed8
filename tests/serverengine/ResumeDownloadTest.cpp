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
        server->protocol.AddHandler("CLIENTUPDATE", "get_file",
                                    [svc = server->service](refserver::TRefProtocol &s, const refserver::TRefRequest &r) {
                                        return svc->GetFile(s, r);
                                    });
    }

    QMap<QString, QByteArray> Updated() const
    {
        return {{"MainController.exe", "version 2"}, {"big.dll", Pattern(350000, 3)}};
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
