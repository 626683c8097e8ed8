// What a person reads carries native paths ("/", never "\"): the log lines,
// progress texts and error messages of a server update, while the requests
// the server receives keep the Windows form of the names.
#include "ServerEngineFixture.h"

#include "common/NError.h"
#include "platform/FileSystem.h"
#include "support/LogLines.h"

#include <QRegularExpression>

using namespace serverenginetest;
using platform::FileOp;

namespace {

TEST(DisplayPath, ShowsNativeSeparatorsAndNothingElse)
{
    const struct {
        const char *path, *shown;
    } cases[] = {
        {"\\opt\\tarvo\\client\\Grid.ocx", "/opt/tarvo/client/Grid.ocx"},
        {"bin\\tool.dll", "bin/tool.dll"},
        {"/opt/tarvo/client\\bin\\tool.dll", "/opt/tarvo/client/bin/tool.dll"},
        {"/opt/Mixed Case/Справка.txt", "/opt/Mixed Case/Справка.txt"}, // native already: unchanged
        {"\\\\host\\share\\", "//host/share/"},
        {"..\\x", "../x"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::FileSystem::DisplayPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.shown)) << c.path;
}

// Lines of the log since mark, each without its stamp.
QStringList LogLinesSince(qsizetype mark)
{
    return LogMessagesOf(LogText().mid(mark));
}

class ShownPathsTest : public ServerEngineTest {
protected:
    void SetUp() override
    {
        ServerEngineTest::SetUp();
        served->Write("data/tool.bin", "new tool", FixedTime(1));
        served->Write("Справка/Руководство.txt", "текст", FixedTime(2));
        program->Write("data/tool.bin", "old tool", FixedTime(3));
        program->Write("data/gone.bin", "gone", FixedTime(4));
        ShowProgress() = true;
    }
};

TEST_F(ShownPathsTest, UpdateShowsNativePathsAndSendsWindowsNames)
{
    const qsizetype mark = LogText().size();
    Engine()->UpdateFiles({"CLIENT"});
    ASSERT_EQ(program->Read("data/tool.bin"), "new tool");

    const QStringList log = LogLinesSince(mark);
    for (const QString &line : log)
        EXPECT_FALSE(line.contains('\\')) << line.toStdString();

    // Copies and deletions alike, in the log and in the window: relative to the program folder.
    const QStringList shown({"Копируется файл: data/tool.bin", "Копируется файл: Справка/Руководство.txt",
                             "Удаляется файл: data/gone.bin"});
    ASSERT_EQ(ui.ProgressWindows().size(), 1u);
    EXPECT_EQ(ui.ProgressWindows()[0]->Statuses, shown);
    EXPECT_EQ(log.filter(QRegularExpression("^(Копируется|Удаляется) файл: ")), shown) << log.join('\n').toStdString();

    // The server still reads Windows names.
    const QStringList compare = server->Tasks("compare_files");
    ASSERT_EQ(compare.size(), 1);
    EXPECT_TRUE(compare[0].contains(QStringLiteral("NAME=\"data\\tool.bin\""))) << compare[0].toStdString();
    const QStringList getFile = server->Tasks("get_file");
    ASSERT_EQ(getFile.size(), 2);
    EXPECT_TRUE(getFile.join('\n').contains(QStringLiteral("\\data\\tool.bin"))) << getFile.join('\n').toStdString();
    EXPECT_TRUE(getFile.join('\n').contains(QStringLiteral("\\Справка\\Руководство.txt")));
}

TEST_F(ShownPathsTest, FailuresNameTheFileNatively)
{
    struct Case {
        const char *name;
        FileOp op;
        QString pathPart, message;
    };
    const QString folder = program->Path();
    const Case cases[] = {
        // The staged copy cannot be created.
        {"download", FileOp::Write, "tool.bin.~new", "Cannot create file \"" + folder + "/data/tool.bin.~new\""},
        // The staged copy cannot take the replaced file's mode: the name is
        // relative, so no "/" in front makes it read like one at the root.
        {"mode", FileOp::SetAttr, "tool.bin.~new", "Не удалось обновить файл: data/tool.bin ("},
        // The old file and the staged copy (kept by the rollbacks before)
        // cannot be exchanged.
        {"exchange", FileOp::Rename, "tool.bin", "Не удалось скопировать файл: " + folder + "/data/tool.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype mark = LogText().size();
        TFaultScope fault([&](FileOp op, const QString &path) { return op == c.op && path.endsWith(c.pathPart); });
        const QString message = messageOf<Exception>([&] { Engine()->UpdateFiles({"CLIENT"}); });
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        for (const QString &line : LogLinesSince(mark))
            EXPECT_FALSE(line.contains('\\')) << line.toStdString();
        EXPECT_EQ(program->Read("data/tool.bin"), "old tool");
    }
}

} // namespace
