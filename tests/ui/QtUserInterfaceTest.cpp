// The Qt interface's message boxes and standard dialog: Russian captions and
// the results the callers compare with.
#include "UiTestHelpers.h"
#include "ui/MessageIcons.h"
#include "ui/QtUserInterface.h"

#include "base/Exception.h"
#include "platform/AbortRequest.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

// Opens the interface's real modal windows and checks what callers get back: captions, result
// codes, icons, the meaning of Escape and the forced end at shutdown. The call that opens a window
// does not return until that window ends, so a test queues its action first, with WithModal or
// ClickLater, and the window's own loop then runs it. The shutdown test also changes state shared
// by the whole process, the abort request and the loops' exit, and has to put both back.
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
        // Queued ahead of the click, because the click ends the box and the captions have to be
        // read while it is still open.
        WithModal([&](QWidget *modal) {
            shown = VisibleButtons(modal);
            caption = modal->windowTitle();
        });
        ClickLater(QString::fromUtf8(c.click));
        EXPECT_EQ(ui.MessageBox(QStringLiteral("Текст"), QStringLiteral("Заголовок"), c.flags), c.result) << c.click;
        QStringList expected = c.buttons;
        // VisibleButtons returns its captions sorted, so the expected list is sorted too; the
        // order in which the style lays the buttons out does not matter.
        expected.sort();
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(caption, QStringLiteral("Заголовок"));
    }
}

TEST(QtUserInterface, BoxesShowTheIconOfTheirKindDrawnForTheScreen)
{
    const struct {
        unsigned flags;
        TMsgDlgType kind;
    } cases[] = {
        {MB::ICONINFORMATION, TMsgDlgType::mtInformation}, {MB::ICONERROR, TMsgDlgType::mtError},
        {MB::ICONWARNING, TMsgDlgType::mtWarning}, {MB::ICONQUESTION, TMsgDlgType::mtConfirmation},
        {MB::OK, TMsgDlgType::mtCustom},
    };
    TQtUserInterface ui;
    for (const auto &c : cases) {
        QImage shown;
        WithModal([&](QWidget *modal) {
            // The cast is unchecked and relies on MessageBox opening a QMessageBox. The pixmap is
            // copied into an image before Escape ends the box.
            shown = static_cast<QMessageBox *>(modal)->iconPixmap().toImage();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        ui.MessageBox(QStringLiteral("Текст"), QStringLiteral("Заголовок"), c.flags);
        const QIcon expected = MessageIcon(c.kind);
        // A kind without an icon must leave the box without one. Otherwise the expected pixmap is
        // drawn at the size the box chose: an image 96 pixels wide at ratio 2 is asked for as 48
        // logical pixels at ratio 2, so an icon drawn for ratio 1 and stretched would not match.
        if (expected.isNull())
            EXPECT_TRUE(shown.isNull()) << c.flags;
        else
            EXPECT_EQ(shown, expected.pixmap(QSize(shown.width(), shown.height()) / shown.devicePixelRatio(),
                                             shown.devicePixelRatio()).toImage())
                << c.flags;
    }
}

TEST(QtUserInterface, EscapeMeansCancelOrTheOnlyButton)
{
    TQtUserInterface ui;
    WithModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(ui.MessageBox(QStringLiteral("т"), QStringLiteral("з"), MB::YESNOCANCEL), IDCANCEL);
    WithModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    // With a single button there is nothing to cancel, so Escape counts as pressing OK.
    EXPECT_EQ(ui.MessageBox(QStringLiteral("т"), QStringLiteral("з"), MB::OK), IDOK);
    // Standard dialog: Cancel, else No, else OK.
    WithModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(ui.StandardDialog(TMsgDlgType::mtConfirmation, QStringLiteral("?"), Btn(mbYes) | Btn(mbNo)), mrNo);
}

TEST(QtUserInterface, StandardDialogResultsAreModalResults)
{
    // The empty set, 0, still has to give a window with an OK button, or nobody could answer it.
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
        // The caption follows from the dialog type, mtConfirmation here, and not from the text
        // passed in.
        EXPECT_EQ(caption, QStringLiteral("Подтверждение"));
    }
}

TEST(QtUserInterface, MessageDialogIsTheProgramsOwnForm)
{
    TQtUserInterface ui;
    // If the dialog lacked this caption, ClickLater would end it with -1, so the comparison below
    // would fail instead of the test hanging.
    ClickLater(QStringLiteral("Да для всех"));
    EXPECT_EQ(ui.MessageDialog(TMsgDlgType::mtWarning, QStringLiteral("Заменить?"), QString(),
                               Btn(mbYes) | Btn(mbNo) | Btn(mbYesToAll)), mrYesToAll);
    EXPECT_TRUE(ui.CanAskUser());
}

namespace {

// Clears the abort request however the test is left; a request still standing would make windows
// of later tests throw EAbort.
struct AbortGuard {
    ~AbortGuard() { platform::ClearAbortRequest(); }
};

// EndModalLoops told every loop to exit, and loops begun afterwards return at
// once; the application's own loop, run and ended, clears that.
void letLoopsRunAgain()
{
    // The exit is queued, not called directly, because it has no effect on a loop that has not
    // started; exec would then never return.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace

TEST(QtUserInterface, ShutdownEndsEveryModalWindowWithTheSilentAbort)
{
    AbortGuard guard;
    TQtUserInterface ui;
    // The shutdown hook's part, from inside the open window: the request,
    // then the end of the loops.
    const auto shutDownLater = [] {
        WithModal([](QWidget *) {
            // The request comes before the end of the loops, so it already stands when the opening
            // call gets control back and has to choose between returning a result and throwing.
            platform::RequestAbort(SIGTERM);
            EndModalLoops();
        });
    };
    const std::pair<const char *, std::function<void()>> windows[] = {
        {"message box", [&] { ui.MessageBox(QStringLiteral("Текст"), QStringLiteral("Заголовок"), MB::YESNO); }},
        {"standard dialog", [&] { ui.StandardDialog(TMsgDlgType::mtConfirmation, QStringLiteral("Да?"), Btn(mbYes) | Btn(mbNo)); }},
        {"message dialog", [&] { ui.MessageDialog(TMsgDlgType::mtError, QStringLiteral("Сбой"), QStringLiteral("детали"), Btn(mbOK)); }},
        {"server error dialog", [&] { ui.ServerErrorDialog(ServerErrorDialogData{QString(), QStringLiteral("Сбой"), QString(), true, false}); }},
    };
    for (const auto &[name, show] : windows) {
        SCOPED_TRACE(name);
        // The request of the previous pass still stands here. Left in place, it would make the
        // first show() throw without opening a window, and the end of an open window would go
        // untested.
        platform::ClearAbortRequest();
        shutDownLater();
        EXPECT_THROW(show(), EAbort);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // While the request stands, no window opens at all.
        bool opened = false;
        // A window opened by mistake would be noted and closed with -1, so the test fails rather
        // than waits.
        WithModal([&opened](QWidget *modal) {
            opened = modal != nullptr;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->done(-1);
        });
        EXPECT_THROW(show(), EAbort);
        // No loop ran inside show(), so the probe is still queued; this runs it, and it finds no
        // modal window.
        QCoreApplication::processEvents();
        EXPECT_FALSE(opened);
        EXPECT_THROW(ui.ProcessMessages(), EAbort);
        // Needed before the next pass, whose window would otherwise leave its loop at once, before
        // the queued shutdown could act inside it.
        letLoopsRunAgain();
    }
}
