// The update run's error path in process, with the scripted user interface
// standing where the real message boxes would be.
#include "support/ScriptedUserInterface.h"
#include "support/TestPrint.h"

#include "common/Exception.h"
#include "common/Log.h"
#include "common/VarsInit.h"
#include "params/UpdaterParams.h"
#include "updater/UpdateRun.h"

#include <gtest/gtest.h>

namespace {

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

} // namespace

TEST_F(UpdateRunTest, FailedInteractiveRunShowsTheErrorBoxAndRaises)
{
    TScriptedUserInterface ui;
    ArgumentList().Assign({});
    EXPECT_THROW(RunUpdate(true), Exception);
    ASSERT_EQ(ui.Calls().size(), 1u);
    const TUiCall &box = ui.Calls().front();
    EXPECT_EQ(box.Kind, TUiCall::MessageBox);
    EXPECT_EQ(box.Flags & MB::ICONMASK, MB::ICONERROR);
    EXPECT_TRUE(box.Text.startsWith(QStringLiteral("Ошибка в процессе обновления. \n\rТекст ошибки: "))) << box.Text.toStdString();
}

TEST_F(UpdateRunTest, BadRootProcessIsReportedLikeAnyOtherError)
{
    TScriptedUserInterface ui;
    ArgumentList().Assign({QStringLiteral("/ROOTPROCESS:abc")});
    EXPECT_THROW(RunUpdate(false), Exception);
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_TRUE(ui.Calls().front().Text.contains(QStringLiteral("abc"))) << ui.Calls().front().Text.toStdString();
}
