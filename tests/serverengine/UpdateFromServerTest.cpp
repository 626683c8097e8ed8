// The server engine's update runs against the reference server.
#include "ServerEngineFixture.h"

#include "common/Conversions.h"
#include "common/NError.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace serverenginetest;

namespace {

QList<qint64> Offsets(const QStringList &tasks, const QString &fileName)
{
    static const QRegularExpression offset(QStringLiteral("offset=\"(\\d+)\""));
    QList<qint64> offsets;
    for (const QString &task : tasks)
        if (task.contains(QStringLiteral("file_name=\"") + fileName + QLatin1Char('"')))
            offsets << offset.match(task).captured(1).toLongLong();
    return offsets;
}

QDateTime Mtime(const TTree &tree, const QString &rel)
{
    return QFileInfo(tree.Path(rel)).lastModified();
}

} // namespace

TEST_F(ServerEngineTest, UpdateBringsTheProgramFolderInLine)
{
    MakeDifferentTrees(*served, *program);
    ShowProgress() = true;
    auto engine = Engine();
    engine->UpdateFiles(engine->GetResourceNames());

    QMap<QString, QByteArray> expected = served->Snapshot();
    expected.insert("notes.log", "outside the masks");
    EXPECT_EQ(program->Snapshot(), expected); // no .~new or .~del left either
    EXPECT_EQ(TUpdaterTransaction::Instance(), nullptr);

    // The server's time at two-second resolution; the unchanged file keeps its own.
    EXPECT_EQ(Mtime(*program, "new.dll"), QDateTime(QDate(2023, 3, 14), QTime(10, 20, 30)));
    EXPECT_EQ(Mtime(*program, "data/big file.bin"), QDateTime(QDate(2023, 3, 14), QTime(10, 20, 32)));
    EXPECT_EQ(Mtime(*program, "empty.dll"), QDateTime(QDate(2023, 3, 14), QTime(10, 20, 32)));
    EXPECT_EQ(Mtime(*program, "same.dll"), FixedTime(50));

    const QStringList getFile = server->Tasks("get_file");
    EXPECT_EQ(Offsets(getFile, "\\data\\big file.bin"), (QList<qint64>{0, 100000, 200000}));
    EXPECT_EQ(Offsets(getFile, "\\empty.dll"), (QList<qint64>{0}));
    EXPECT_EQ(getFile.size(), 7);

    ASSERT_EQ(ui.ProgressWindows().size(), 1u);
    const TProgressRecord &window = *ui.ProgressWindows()[0];
    EXPECT_EQ(window.Caption, QStringLiteral("Обновление файлов программы"));
    EXPECT_EQ(window.Max, 7);
    EXPECT_TRUE(window.Shown);
    EXPECT_TRUE(window.Destroyed);
    EXPECT_EQ(window.Statuses, QStringList({"Копируется файл: \\data\\big file.bin", "Копируется файл: \\empty.dll",
                                            "Копируется файл: \\MainController.exe", "Копируется файл: \\new.dll",
                                            "Копируется файл: \\Справка\\Руководство пользователя.txt",
                                            "Удаляется файл: \\data\\obsolete.bin", "Удаляется файл: \\old.dll"}));
    const QString log = LogText();
    EXPECT_TRUE(log.contains("Synchronize...\r\n"));
    EXPECT_TRUE(log.contains("Changed files: 7\r\n"));

    // In line now: nothing to do, and no window for nothing.
    EXPECT_FALSE(engine->IsUpdateNeeded());
    engine->UpdateFiles(engine->GetResourceNames());
    EXPECT_EQ(ui.ProgressWindows().size(), 1u);
    EXPECT_EQ(program->Snapshot(), expected);
}
