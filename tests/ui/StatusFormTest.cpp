// The status window: buttons by flags, the bar's two modes, modal results,
// results of a window without its own loop, and setModal blocking the program's other windows, nested.
#include "UiTestHelpers.h"
#include "ui/StatusForm.h"
#include "ui/UserInterface.h"
#include "ui/StatusFormAdapter.h"
#include "ui/WindowBlocker.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Checks the status window in its three ways of being open: Show, which just shows it, ShowModal,
// which runs a loop until the window ends, and setModal, which blocks the program's other windows
// but returns at once. The same button therefore ends a ShowModal with a result, while in the
// other two ways it records the result on the form and leaves the window open. Blocks are counted
// per window by TWindowBlocker, so nested setModal calls add up and must be released one by one.
TEST(StatusForm, FlagsChooseTheButtons)
{
    // The flags are bits: 1 gives the cancel button, 2 the background button, so 3 gives both and
    // 0 neither.
    const struct {
        int flags;
        bool cancel, background;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const auto &c : cases) {
        TStatusFormAdapter adapter(c.flags);
        // Tested with isHidden, because isVisible is false for a child of any window not yet shown
        // and would tell nothing about the flags.
        EXPECT_EQ(!adapter.Form()->CancelButton()->isHidden(), c.cancel) << c.flags;
        EXPECT_EQ(!adapter.Form()->BackgroundButton()->isHidden(), c.background) << c.flags;
        EXPECT_FALSE(adapter.Form()->isVisible()) << "not shown yet";
    }
}

TEST(StatusForm, MarqueeKeepsMaximumAndPosition)
{
    TStatusFormAdapter adapter(0);
    QProgressBar *bar = adapter.Form()->ProgressBar();
    EXPECT_EQ(adapter.GetCaption(), QStringLiteral("Выполнение..."));
    EXPECT_EQ(adapter.GetInfo(), QString());

    adapter.SetProgressMode(true);
    adapter.SetMax(100);
    adapter.SetPosition(40);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 40);

    // A Qt progress bar with minimum and maximum both 0 runs as a marquee, so the bar itself loses
    // the 100. The getters below must still give 100 and 40, which means the adapter keeps its own
    // values.
    adapter.SetProgressMode(false);
    EXPECT_EQ(bar->maximum(), 0) << "a running marquee";
    EXPECT_EQ(adapter.GetMax(), 100);
    EXPECT_EQ(adapter.GetPosition(), 40);
    adapter.SetMax(7); // kept for when the bar shows a position again
    adapter.SetProgressMode(true);
    EXPECT_EQ(bar->maximum(), 7);
    // The bar cannot show 40 of 7 and stands full at 7, while the stored position stays 40 and is
    // not cut down to the new maximum.
    EXPECT_EQ(bar->value(), 7);
    EXPECT_EQ(adapter.GetPosition(), 40);
}

TEST(StatusForm, ShowModalResults)
{
    // The program's own Close gives mrClose, which lets a caller tell it from what the person did.
    // Escape and the close box count as the cancel button, which flags 3 include.
    const struct {
        const char *what;
        std::function<void(TStatusFormAdapter &)> action;
        int result;
    } cases[] = {
        {"Close", [](TStatusFormAdapter &a) { a.Close(); }, mrClose},
        {"Скрыть", [](TStatusFormAdapter &a) { a.Form()->BackgroundButton()->click(); }, mrOk},
        {"Отмена", [](TStatusFormAdapter &a) { a.Form()->CancelButton()->click(); }, mrCancel},
        {"Escape", [](TStatusFormAdapter &a) { QTest::keyClick(a.Form(), Qt::Key_Escape); }, mrCancel},
        {"close box", [](TStatusFormAdapter &a) { a.Form()->close(); }, mrCancel},
    };
    for (const auto &c : cases) {
        auto adapter = std::make_shared<TStatusFormAdapter>(3);
        // Capturing by reference is sound because ShowModal runs the loop in which this fires, so
        // the adapter and the case are still alive.
        QTimer::singleShot(0, [&] { c.action(*adapter); });
        EXPECT_EQ(adapter->ShowModal(), c.result) << c.what;
        EXPECT_FALSE(adapter->Form()->isVisible()) << c.what;
    }
}

TEST(StatusForm, EscapeWithoutCancelButtonDoesNothing)
{
    // Flags 2 leave out the cancel button, so Escape has nothing to stand for. The mrClose at the
    // end shows that Close, not the key, ended the loop.
    auto adapter = std::make_shared<TStatusFormAdapter>(2);
    QTimer::singleShot(0, [&] {
        QTest::keyClick(adapter->Form(), Qt::Key_Escape);
        EXPECT_TRUE(adapter->Form()->isVisible());
        adapter->Close();
    });
    EXPECT_EQ(adapter->ShowModal(), mrClose);
}

TEST(StatusForm, ButtonsOfAWindowWithoutItsOwnLoopRecordTheResultAndKeepIt)
{
    const struct {
        const char *what;
        std::function<void(TStatusForm *)> action;
        int result;
    } actions[] = {
        {"Скрыть", [](TStatusForm *f) { f->BackgroundButton()->click(); }, mrOk},
        {"Отмена", [](TStatusForm *f) { f->CancelButton()->click(); }, mrCancel},
        {"Escape", [](TStatusForm *f) { QTest::keyClick(f, Qt::Key_Escape); }, mrCancel},
    };
    for (const bool modalSet : {false, true}) {
        for (const auto &a : actions) {
            const std::string what = std::string(a.what) + (modalSet ? " under setModal" : " after Show");
            TStatusFormAdapter adapter(3);
            if (modalSet)
                adapter.setModal();
            else
                adapter.Show();
            a.action(adapter.Form());
            // There is no ShowModal call to return the result, so it is read from the form, where
            // it stays while the window is open.
            EXPECT_EQ(adapter.Form()->result(), a.result) << what;
            EXPECT_TRUE(adapter.Form()->isVisible()) << what;
            // Runs in both passes; after a plain Show there is no block to release and the call
            // does nothing.
            adapter.unsetModal();
        }
    }
}

TEST(StatusForm, CloseOfAShownFormClosesIt)
{
    TStatusFormAdapter adapter(1);
    adapter.Show();
    EXPECT_TRUE(adapter.Form()->isVisible());
    adapter.Close();
    EXPECT_FALSE(adapter.Form()->isVisible());

    // So does its close box; under setModal the close box is "Отмена".
    adapter.Show();
    adapter.Form()->close();
    EXPECT_FALSE(adapter.Form()->isVisible());
    adapter.setModal();
    adapter.Form()->close();
    // Under setModal the close request is refused: the window stays and records mrCancel, and it
    // is unsetModal that hides it.
    EXPECT_TRUE(adapter.Form()->isVisible());
    EXPECT_EQ(adapter.Form()->result(), mrCancel);
    adapter.unsetModal();
    EXPECT_FALSE(adapter.Form()->isVisible());
}

// Gives the tests two visible top-level windows to block, the first with a button to click. The
// clicks go through the platform window, so the first window must be exposed before a test starts.
class StatusModal : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (QWidget *w : {&main, &other}) {
            w->resize(200, 100);
            w->show();
        }
        button = new QPushButton(QStringLiteral("Кнопка"), &main);
        button->setGeometry(10, 10, 100, 30);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        button->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    }
    int blocks(QWidget &w) const { return TWindowBlocker::BlockCount(&w); }
    // A real click, delivered through the platform window as the user's is.
    void click(QWidget *w) { QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, w->mapTo(w->window(), w->rect().center())); }

    QWidget main, other;
    // Owned by the main window, its Qt parent, which deletes it; the fixture must not.
    QPushButton *button = nullptr;
};

TEST_F(StatusModal, NestedBlocksReleaseInReverseOrder)
{
    auto outer = std::make_shared<TStatusFormAdapter>(1);
    auto inner = std::make_shared<TStatusFormAdapter>(1);
    outer->setModal();
    EXPECT_TRUE(outer->Form()->isVisible());
    EXPECT_EQ(blocks(main), 1);
    EXPECT_EQ(blocks(other), 1);
    EXPECT_EQ(blocks(*outer->Form()), 0) << "the status window never blocks itself";

    // The inner window blocks the outer status window as well, since that is just another window
    // to it: the program's windows go from 1 to 2, the outer form from 0 to 1.
    inner->setModal();
    EXPECT_EQ(blocks(main), 2);
    EXPECT_EQ(blocks(other), 2);
    EXPECT_EQ(blocks(*outer->Form()), 1);

    inner->unsetModal();
    EXPECT_FALSE(inner->Form()->isVisible());
    EXPECT_EQ(blocks(main), 1);
    EXPECT_EQ(blocks(*outer->Form()), 0);

    outer->unsetModal();
    EXPECT_FALSE(outer->Form()->isVisible());
    for (QWidget *w : {&main, &other, static_cast<QWidget *>(outer->Form())}) {
        EXPECT_EQ(TWindowBlocker::BlockCount(w), 0);
        // A count of 0 is not enough: the blocker object itself must be gone after the last
        // release.
        EXPECT_EQ(TWindowBlocker::Of(w), nullptr) << "nothing is left on the window";
    }
}

TEST_F(StatusModal, ClickOnABlockedWindowIsRefusedAndTheStatusWindowAlerted)
{
    QSignalSpy clicked(button, &QPushButton::clicked);
    click(button);
    ASSERT_EQ(clicked.count(), 1) << "the click works before blocking";

    auto status = std::make_shared<TStatusFormAdapter>(1);
    status->setModal();
    // Can be fetched only after setModal, as a window has no blocker while nothing blocks it.
    TWindowBlocker *blocker = TWindowBlocker::Of(&main);
    ASSERT_NE(blocker, nullptr);
    QSignalSpy attention(blocker, &TWindowBlocker::attentionDrawn);
    click(button);
    EXPECT_EQ(clicked.count(), 1) << "refused";
    ASSERT_EQ(attention.count(), 1);
    EXPECT_EQ(attention.at(0).at(0).value<QWidget *>(), status->Form());

    // The status window's own buttons keep working meanwhile.
    QSignalSpy cancelled(status->Form()->CancelButton(), &QPushButton::clicked);
    click(status->Form()->CancelButton());
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(status->Form()->isVisible()) << "setModal holds the window until unsetModal";

    status->unsetModal();
    click(button);
    // The count goes from 1 to 2, not 3: the click refused earlier was dropped, not kept for
    // delivery after the release.
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(StatusModal, WindowDestroyedWhileBlockedAndRepeatedUnsetAreHarmless)
{
    auto status = std::make_shared<TStatusFormAdapter>(0);
    status->unsetModal(); // without setModal: nothing
    auto doomed = std::make_unique<QWidget>();
    doomed->show();
    status->setModal();
    // The three are the fixture's two windows and the doomed one.
    EXPECT_EQ(status->Form()->BlockedWindowCount(), 3);
    // The window dies while it is counted as blocked, so the release that follows must no longer
    // reach for it.
    doomed.reset();
    status->unsetModal();
    // The second call finds nothing left to release and must not take the counts down again.
    status->unsetModal();
    EXPECT_EQ(blocks(main), 0);
}

TEST_F(StatusModal, DestroyingAModalStatusWindowReleasesTheWindows)
{
    {
        // The only reference ends with this block and unsetModal is not called, so destruction has
        // to release the windows; otherwise they would go on refusing clicks.
        auto status = std::make_shared<TStatusFormAdapter>(0);
        status->setModal();
        EXPECT_EQ(blocks(main), 1);
    }
    EXPECT_EQ(blocks(main), 0);
}
