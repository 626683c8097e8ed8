// The update run's error path in process, with the scripted user interface
// standing where the real message boxes would be.
#include "support/LogLines.h"
#include "support/LogText.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestPrint.h"

#include "common/Conversions.h"
#include "base/Exception.h"
#include "common/Log.h"
#include "common/VarsInit.h"
#include "params/UpdaterParams.h"
#include "updater/ClientHandover.h"
#include "updater/UpdateRun.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The variables, the parameters and the argument list are reached through global functions, so one
// test's values would leak into the next. SetUp starts from reset variables and calls Init before
// touching UpdaterParams(); TearDown frees the parameters, empties the arguments and resets the
// variables again.
class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetVars();
        Vars().Prefix = Vars().LogSuffix = QStringLiteral("RUN");
        InitLog();
        TUpdaterParams::Init();
        // A share that is not there: the engine refuses before touching a file.
        UpdaterParams().Set_UpdateKind(1);
        UpdaterParams().SetPath(QStringLiteral("/nonexistent/share/for/updater/tests"));
    }
    void TearDown() override
    {
        TUpdaterParams::Free();
        ArgumentList().Assign({});
        ResetVars();
    }
};

QStringList LogMessages()
{
    return LogMessagesOf(LogText());
}

} // namespace

TEST_F(UpdateRunTest, UpdateKindAndSwitchesChooseTheEngine)
{
    // A folder without "servintf.dll": the share engine refuses it before
    // touching a file, and names it. The server engine has no session here
    // and fails after its first log line.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    const QString missing = dir.filePath(QStringLiteral("missing"));
    // The folder goes through NormalizePath and DisplayPath because the message shows it in that
    // form, which may differ from what QTemporaryDir returns.
    const QString refused = QStringLiteral("Папка: ") + platform::FileSystem::DisplayPath(NormalizePath(folder))
                            + QStringLiteral(" не содержит необходимых файлов. Нет файла servintf.dll.");
    const QString server = QStringLiteral("Update from server...");
    struct Case {
        int kind;
        QString path, exPathes;
        QStringList args;
        QString expected; // the share's refusal in the error box, or the server engine's log line
    };
    // Kind 3 goes to the server even with a path and a list set. Kind 1 looks at the path alone:
    // empty means server, filled means share, whatever the list says. Kind 4 walks the list
    // separated by semicolons, so "missing;folder" skips the first entry and ends at the refusal
    // of folder. Under /UPDATEMODE the share comes from /UPDATESHAREPATH instead, and without that
    // switch the server is used.
    const Case cases[] = {
        {3, folder, folder, {}, server},
        {1, QString(), folder, {}, server},
        {1, folder, QString(), {}, refused},
        {4, folder, folder, {"/UPDATEMODE"}, server}, // the list is not consulted then
        {4, QString(), missing, {}, server},
        {4, QString(), missing + ";" + folder, {}, refused},
        {4, QString(), missing, {"/UPDATEMODE", "/UPDATESHAREPATH:" + folder}, refused},
    };
    Vars().InstanceName = QStringLiteral("Pelmar Soft Mutex: ClientUpdater_RUNTEST");
    // Rounds of 1 ms keep the seven runs short; 1000 is set again after the loop because the value
    // outlives this test.
    SetHandoverRoundMs(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("kind %1 %2").arg(c.kind).arg(c.args.join(' ')).toStdString());
        // A new object for each row, so that Calls() holds the boxes of this run alone. RunUpdate
        // is not given it, so it has to exist before the call and until the checks are done.
        TScriptedUserInterface ui;
        UpdaterParams().Set_UpdateKind(c.kind);
        UpdaterParams().SetPath(c.path);
        UpdaterParams().SetExPathes(c.exPathes);
        ArgumentList().Assign(c.args);
        // The log keeps growing from row to row. Remembering its length lets mid() below cut off
        // the messages of earlier rows, which could hold the server line already.
        const qsizetype logged = LogMessages().size();
        try {
            RunUpdate(false);
        } catch (const Exception &) {
            // An exception is allowed in the other rows but not demanded; with /UPDATEMODE the
            // error has to stay inside RunUpdate.
            EXPECT_FALSE(c.args.contains(QStringLiteral("/UPDATEMODE"))) << "raised under /UPDATEMODE";
        }
        const QStringList log = LogMessages().mid(logged);
        ASSERT_GE(log.size(), 2);
        EXPECT_EQ(log.at(0), QStringLiteral("Controller stopping..."));
        EXPECT_TRUE(log.contains(QStringLiteral("Update kind: %1").arg(c.kind))) << log.join('\n').toStdString();
        // Both engines fail here, so one box is expected in every row. The box therefore cannot
        // tell a server run by itself; the log line does. ASSERT also guards the front() call
        // below.
        ASSERT_EQ(ui.Calls().size(), 1u);
        if (c.expected == server) {
            EXPECT_TRUE(log.contains(server)) << log.join('\n').toStdString();
        } else {
            EXPECT_FALSE(log.contains(server));
            EXPECT_TRUE(ui.Calls().front().Text.endsWith(c.expected)) << ui.Calls().front().Text.toStdString();
        }
    }
    SetHandoverRoundMs(1000);
}

TEST_F(UpdateRunTest, FailedInteractiveRunShowsTheErrorBoxAndRaises)
{
    TScriptedUserInterface ui;
    ArgumentList().Assign({});
    // Runs with the fixture's kind 1 and its nonexistent share, so the failure comes from the
    // share engine.
    EXPECT_THROW(RunUpdate(true), Exception);
    ASSERT_EQ(ui.Calls().size(), 1u);
    const TUiCall &box = ui.Calls().front();
    EXPECT_EQ(box.Kind, TUiCall::MessageBox);
    // Flags may carry other bits besides the icon, so only the icon part is compared.
    EXPECT_EQ(box.Flags & MB::ICONMASK, MB::ICONERROR);
    EXPECT_TRUE(box.Text.startsWith(QStringLiteral("Ошибка в процессе обновления. \n\rТекст ошибки: "))) << box.Text.toStdString();
}

TEST_F(UpdateRunTest, BadRootProcessIsReportedLikeAnyOtherError)
{
    TScriptedUserInterface ui;
    ArgumentList().Assign({QStringLiteral("/ROOTPROCESS:abc")});
    EXPECT_THROW(RunUpdate(false), Exception);
    ASSERT_EQ(ui.Calls().size(), 1u);
    // The fixture's share would make this run fail as well, but its path has no "abc" in it. The
    // text is what proves that the switch caused the error.
    EXPECT_TRUE(ui.Calls().front().Text.contains(QStringLiteral("abc"))) << ui.Calls().front().Text.toStdString();
}
