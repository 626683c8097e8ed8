// The application message box of the user-interface seam.
#include "support/ScriptedUserInterface.h"
#include "ui/UserInterface.h"

#include <gtest/gtest.h>

// Checks that ShowMessageBox passes text and flags on unchanged to the current interface, adds the
// application title and returns the answer it gets.
TEST(MessageBox, UsesTheApplicationTitleAndReturnsTheButton)
{
    TScriptedUserInterface ui;
    // IDRETRY is no button of an MB::OK box, so getting it back proves the answer is passed
    // through, not worked out from the flags.
    ui.Answer(IDRETRY);
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Процесс обновления завершен"), MB::OK | MB::ICONINFORMATION), IDRETRY);
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Kind, TUiCall::MessageBox);
    EXPECT_EQ(ui.Calls()[0].Text, QStringLiteral("Процесс обновления завершен"));
    EXPECT_EQ(ui.Calls()[0].Caption, QStringLiteral("Обновление клиентской части"));
    EXPECT_EQ(ui.Calls()[0].Flags, MB::OK | MB::ICONINFORMATION);
}
