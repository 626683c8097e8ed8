// The Qt interface's message boxes and standard dialog: Russian captions and
// the results the callers compare with.
#include "UiTestHelpers.h"
#include "ui/QtUserInterface.h"

#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

TEST(QtUserInterface, MessageBoxButtonsAndResults)
{
    const struct {
        unsigned flags;
        QStringList buttons;
        const char *click;
        int result;
    } cases[] = {
        {MB::OK | MB::ICONERROR, {QStringLiteral("ОК")}, "ОК", IDOK},
        {MB::YESNO | MB::ICONQUESTION, {QStringLiteral("Да"), QStringLiteral("Нет")}, "Нет", IDNO},
        {MB::YESNOCANCEL, {QStringLiteral("Да"), QStringLiteral("Нет"), QStringLiteral("Отмена")}, "Да", IDYES},
        {MB::OKCANCEL, {QStringLiteral("ОК"), QStringLiteral("Отмена")}, "Отмена", IDCANCEL},
        {MB::ABORTRETRYIGNORE, {QStringLiteral("Прервать"), QStringLiteral("Повторить"), QStringLiteral("Пропустить")},
         "Повторить", IDRETRY},
    };
    TQtUserInterface ui;
    for (const auto &c : cases) {
        QStringList shown;
        QString caption;
        WithModal([&](QWidget *modal) {
            shown = VisibleButtons(modal);
            caption = modal->windowTitle();
        });
        ClickLater(QString::fromUtf8(c.click));
        EXPECT_EQ(ui.MessageBox(QStringLiteral("Текст"), QStringLiteral("Заголовок"), c.flags), c.result) << c.click;
        QStringList expected = c.buttons;
        expected.sort();
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(caption, QStringLiteral("Заголовок"));
    }
}

TEST(QtUserInterface, EscapeMeansCancelOrTheOnlyButton)
{
    TQtUserInterface ui;
    WithModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(ui.MessageBox(QStringLiteral("т"), QStringLiteral("з"), MB::YESNOCANCEL), IDCANCEL);
    WithModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(ui.MessageBox(QStringLiteral("т"), QStringLiteral("з"), MB::OK), IDOK);
    // Standard dialog: Cancel, else No, else OK.
    WithModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(ui.StandardDialog(TMsgDlgType::mtConfirmation, QStringLiteral("?"), Btn(mbYes) | Btn(mbNo)), mrNo);
}

TEST(QtUserInterface, StandardDialogResultsAreModalResults)
{
    const struct {
        TMsgDlgButtons buttons;
        const char *click;
        int result;
    } cases[] = {
        {Btn(mbYes) | Btn(mbNo) | Btn(mbCancel), "Нет", mrNo},
        {Btn(mbYes) | Btn(mbNo) | Btn(mbCancel), "Отмена", mrCancel},
        {Btn(mbYes) | Btn(mbYesToAll), "Да для всех", mrYesToAll},
        {0, "ОК", mrOk},
    };
    TQtUserInterface ui;
    for (const auto &c : cases) {
        QString caption;
        WithModal([&](QWidget *modal) { caption = modal->windowTitle(); });
        ClickLater(QString::fromUtf8(c.click));
        EXPECT_EQ(ui.StandardDialog(TMsgDlgType::mtConfirmation, QStringLiteral("Вопрос"), c.buttons), c.result)
            << c.click;
        EXPECT_EQ(caption, QStringLiteral("Подтверждение"));
    }
}

TEST(QtUserInterface, MessageDialogIsTheProgramsOwnForm)
{
    TQtUserInterface ui;
    ClickLater(QStringLiteral("Да для всех"));
    EXPECT_EQ(ui.MessageDialog(TMsgDlgType::mtWarning, QStringLiteral("Заменить?"), QString(),
                               Btn(mbYes) | Btn(mbNo) | Btn(mbYesToAll)), mrYesToAll);
    EXPECT_TRUE(ui.CanAskUser());
}
