// The message dialog's own layout rules, on the real widget offscreen.
#include "UiTestHelpers.h"
#include "ui/MsgDlgForm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// Builds a dialog ready for its layout to be read: kind, texts and buttons are set first and Init
// runs last. Tests that look at visibility still have to call show or exec themselves. The caller
// owns the dialog.
std::unique_ptr<TMsgDlgForm> makeDialog(TMsgDlgType type, const QString &msg, const QString &info,
                                        TMsgDlgButtons buttons)
{
    auto dialog = std::make_unique<TMsgDlgForm>();
    dialog->SetDlgType(type);
    dialog->SetDlgMessage(msg);
    dialog->SetInfo(info);
    dialog->SetDlgBtns(buttons);
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. A failed
    // Init is reported, but the dialog is still returned.
    EXPECT_TRUE(dialog->Init());
    return dialog;
}

} // namespace

// The text is trimmed first. An error with nothing left, such as one of spaces and a line break,
// falls back to "Ошибка."; otherwise a full stop is added unless the text already ends in a full
// stop, an exclamation mark or a question mark. So "  Внимание!  " only loses its spaces.
TEST(MsgDlgForm, MessageGetsItsFullStop)
{
    const struct {
        TMsgDlgType type;
        const char *msg;
        const char *shown;
    } cases[] = {
        {TMsgDlgType::mtError, "", "Ошибка."},
        {TMsgDlgType::mtError, "  \r\n ", "Ошибка."},
        {TMsgDlgType::mtInformation, "Файлы обновлены", "Файлы обновлены."},
        {TMsgDlgType::mtWarning, "  Внимание!  ", "Внимание!"},
        {TMsgDlgType::mtConfirmation, "Продолжить?", "Продолжить?"},
        {TMsgDlgType::mtInformation, "Готово.", "Готово."},
    };
    for (const auto &c : cases) {
        const auto dialog = makeDialog(c.type, QString::fromUtf8(c.msg), QString(), Btn(mbOK));
        EXPECT_EQ(dialog->ShownMessage(), QString::fromUtf8(c.shown)) << c.msg;
    }
}

TEST(MsgDlgForm, YesCancelShowsYesAndNoGiving6And2)
{
    // Only the caption of the Cancel button changes to "Нет"; its result stays mrCancel, so
    // callers must not expect mrNo from this pair. Each caption gets a dialog of its own, since
    // exec ends with the click.
    for (const auto &[caption, result] : {std::pair{"Да", mrYes}, std::pair{"Нет", mrCancel}}) {
        const auto dialog = makeDialog(TMsgDlgType::mtConfirmation, QStringLiteral("Заменить?"), QString(),
                                       Btn(mbYes) | Btn(mbCancel));
        EXPECT_FALSE(dialog->InfoMode());
        EXPECT_TRUE(dialog->ButtonRowVisible());
        EXPECT_EQ(dialog->RowButton(mbYes)->text(), QStringLiteral("Да"));
        EXPECT_EQ(dialog->RowButton(mbCancel)->text(), QStringLiteral("Нет"));
        EXPECT_TRUE(dialog->RowButton(mbYes)->isDefault());
        // The click has to be arranged before exec, which does not return until the dialog is
        // closed.
        ClickLater(QString::fromUtf8(caption));
        EXPECT_EQ(dialog->exec(), result) << caption;
    }
}

TEST(MsgDlgForm, EscapeGives2)
{
    const auto dialog = makeDialog(TMsgDlgType::mtInformation, QStringLiteral("x"), QString(), Btn(mbOK));
    // OK is the only button, yet Escape must not count as pressing it: the result is mrCancel and
    // not mrOk. The key press is arranged ahead because exec blocks.
    WithModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(dialog->exec(), mrCancel);
}

TEST(MsgDlgForm, ErrorWithDetailsStartsFoldedAndMayGrowWhenOpen)
{
    const auto dialog = makeDialog(TMsgDlgType::mtError, QStringLiteral("Сбой"),
                                   QStringLiteral("строка 1\r\nстрока 2\r\nстрока 3"), 0);
    // isVisible is false for the children of a window that has not been shown, so the button
    // checks below need this call.
    dialog->show();
    EXPECT_TRUE(dialog->InfoMode());
    EXPECT_FALSE(dialog->ButtonRowVisible());
    EXPECT_TRUE(dialog->OkButton()->isVisible());
    EXPECT_TRUE(dialog->InfoButton()->isEnabled());
    EXPECT_EQ(dialog->InfoButton()->text(), QStringLiteral(">>"));
    EXPECT_FALSE(dialog->InfoShown());
    // The folded height is the baseline for the rest of the test: opening adds exactly the details
    // panel to it, and closing must come back to it.
    const int folded = dialog->height();
    EXPECT_EQ(dialog->maximumHeight(), folded) << "folded, only the width may change";
    EXPECT_EQ(dialog->minimumWidth(), dialog->InitWidth());
    EXPECT_EQ(dialog->maximumWidth(), QWIDGETSIZE_MAX);

    dialog->InfoButton()->click();
    EXPECT_TRUE(dialog->InfoShown());
    EXPECT_EQ(dialog->InfoButton()->text(), QStringLiteral("<<"));
    EXPECT_EQ(dialog->height(), folded + dialog->InfoPanelHeight());
    EXPECT_GT(dialog->maximumHeight(), dialog->height()) << "open, it may be made taller";
    EXPECT_LT(dialog->minimumHeight(), dialog->height());

    // Stretches the open dialog by 150 pixels. Closing must restore the original folded height, so
    // taking off only the height added on opening would leave those 150 pixels over.
    dialog->resize(dialog->width(), dialog->height() + 150);
    dialog->InfoButton()->click();
    EXPECT_FALSE(dialog->InfoShown());
    EXPECT_EQ(dialog->height(), folded);
}

TEST(MsgDlgForm, NoDetailsNoOpening)
{
    const auto dialog = makeDialog(TMsgDlgType::mtError, QStringLiteral("Сбой"), QString(), 0);
    EXPECT_FALSE(dialog->InfoButton()->isEnabled());
    const int height = dialog->height();
    // Calls the method directly, past the disabled button, so ShowInfo itself has to refuse when
    // there are no details.
    dialog->ShowInfo();
    EXPECT_FALSE(dialog->InfoShown());
    EXPECT_EQ(dialog->height(), height);
}

TEST(MsgDlgForm, LongMessageWrapsAtHalfTheScreenAndGrowsTheTop)
{
    // Sixty words joined by spaces make a text far too wide for one line but with plenty of places
    // to break.
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("слово%1").arg(i);
    const auto shortOne = makeDialog(TMsgDlgType::mtWarning, QStringLiteral("Коротко"), QString(), Btn(mbOK));
    const auto longOne = makeDialog(TMsgDlgType::mtWarning, words.join(QLatin1Char(' ')), QString(), Btn(mbOK));
    const int halfScreen = QGuiApplication::primaryScreen()->geometry().width() / 2;
    // 60 is the height of the top panel for a one-line message; only a message that wraps to more
    // lines makes it grow.
    EXPECT_EQ(shortOne->TopPanelHeight(), 60);
    EXPECT_GT(longOne->TopPanelHeight(), 60);
    EXPECT_GT(longOne->width(), shortOne->width());
    // The 200 pixels leave room for what stands beside the text, since the limit of half a screen
    // is on the text and not on the window.
    EXPECT_LE(longOne->width(), halfScreen + 200) << "the text wraps instead of widening the dialog";
    // Equal minimum and maximum sizes fix the window. The error dialog without a button row
    // differs: its width is free.
    EXPECT_EQ(longOne->minimumSize(), longOne->maximumSize()) << "with buttons it is not resizable";
}

TEST(MsgDlgForm, CtrlCCopiesMessageAndDetailsEvenFromTheMemo)
{
    const auto dialog = makeDialog(TMsgDlgType::mtError, QStringLiteral("Сбой"), QStringLiteral("подробно\r\n"), 0);
    dialog->show();
    QGuiApplication::clipboard()->clear();
    QTextEdit *memo = dialog->findChild<QTextEdit *>();
    ASSERT_NE(memo, nullptr);
    // A QTextEdit has its own Ctrl+C, which copies just its selection. The dialog has to handle
    // the key first for the whole text to reach the clipboard.
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    // The message is copied as shown, with the added full stop, then CR LF and the details without
    // their trailing line break.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Сбой.\r\nподробно"));

    // Emptied again so that the second check cannot pass on the text left by the first key press.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(dialog->OkButton(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Сбой.\r\nподробно"));
}
