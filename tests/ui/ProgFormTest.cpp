// The preparation window: its frame and the one-step-per-status bar.
#include "ui/ProgForm.h"
#include "ui/ProgressState.h"
#include "ui/QtUserInterface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Processes events until shown() holds, at most 5 s: a change that came
// within the paint interval is painted once it is over.
bool ShownSoon(const std::function<bool()> &shown)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before any event is processed, so a state that already holds returns
    // at once. Each round handles events for at most about 10 ms before asking again.
    while (!shown() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more instead of returning false after the loop, so a paint done in the last round
    // still counts.
    return shown();
}

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
public:
    // The filter does not own the widget. Declare the counter after the window it watches, so that
    // it is destroyed first; Qt then drops the filter by itself.
    explicit TPaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++Count;
        // False passes the event on. Returning true would swallow the paint, and the label would
        // never be drawn.
        return false;
    }
};

} // namespace

TEST(ProgForm, AlwaysOnTopWithoutCloseButtonAt490x58)
{
    TProgForm form;
    EXPECT_EQ(form.size(), QSize(490, 58));
    // The flags are tested one by one: the window stays on top and customizes its frame, with
    // neither a close button nor a system menu.
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);

    form.Show();
    EXPECT_TRUE(form.isVisible());
    // close returns false when the widget refuses the close event, so the window stays up until
    // its owner hides or destroys it.
    EXPECT_FALSE(form.close()) << "only its owner ends it";
}

TEST(ProgForm, SetStatusStepsTheBarAndSetsTheLabel)
{
    TProgForm form;
    form.SetCaption(QStringLiteral("Обновление файлов программы"));
    form.SetLabel(QStringLiteral("Процесс обновления.."));
    EXPECT_EQ(form.Max(), 100);
    EXPECT_EQ(form.Position(), 0);
    form.SetMax(3);
    for (int i = 1; i <= 3; ++i) {
        // Position is part of the state and moves at once, so it can be checked right after the
        // call. The label text may wait for the next paint, which is why it is checked through
        // ShownSoon.
        form.SetStatus(QStringLiteral("файл %1").arg(i));
        EXPECT_EQ(form.Position(), i);
    }
    EXPECT_TRUE(ShownSoon([&] { return form.StatusLabel()->text() == QStringLiteral("файл 3"); }))
        << form.StatusLabel()->text().toStdString();
    // The fourth status with a maximum of 3 takes the position from 3 to 0, not to 4 and not to 1.
    form.SetStatus(QStringLiteral("ещё"));
    EXPECT_EQ(form.Position(), 0) << "past the maximum the bar starts again";
    // SetLabel changes the text without a step, unlike SetStatus.
    form.SetLabel(QStringLiteral("только текст"));
    EXPECT_EQ(form.Position(), 0);
}

TEST(ProgForm, LongStatusLosesItsMiddleNotItsEnd)
{
    TProgForm form;
    // The sixty x's make the text too wide for the label while leaving a recognisable beginning
    // and file name at the ends.
    const QString status = QStringLiteral("Копируется файл: Reports\\") + QString(60, QLatin1Char('x'))
                         + QStringLiteral("\\Исполнение бюджета.frx");
    // The first status of a new window is on the label at once, so no waiting is needed before it
    // is read.
    form.SetStatus(status);
    const QString shown = form.StatusLabel()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Копируется файл"))) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("бюджета.frx"))) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(form.StatusLabel()->fontMetrics().horizontalAdvance(shown), form.StatusLabel()->width());
    // The tip holds the full status, so the part cut from the middle can still be read.
    EXPECT_EQ(form.StatusLabel()->toolTip(), status);
}

TEST(ProgForm, FileBytesShowOnTheBarUntilTheNextStepAndBusyDropsThePosition)
{
    TProgForm form;
    form.SetMax(2);
    form.SetLabel(QStringLiteral("Копируется файл: big.bin"));
    // 300 shifted left by 20 is 314572800 bytes, shown as 300,0 МБ with units of 1024 and a
    // decimal comma.
    form.SetFileBytes(300LL << 20);
    EXPECT_TRUE(ShownSoon([&] { return form.ProgressBar()->isTextVisible(); }));
    EXPECT_EQ(form.ProgressBar()->text(), QStringLiteral("300,0 МБ"));
    EXPECT_EQ(form.Position(), 0) << "bytes are no step";
    // The text equals the label set before, yet the call still counts as a step and takes the byte
    // count off the bar.
    form.SetStatus(QStringLiteral("Копируется файл: big.bin"));
    EXPECT_EQ(form.Position(), 1);
    EXPECT_TRUE(ShownSoon([&] { return !form.ProgressBar()->isTextVisible(); }));

    form.SetBusy();
    // In Qt a bar whose minimum and maximum are both 0 is drawn as a busy indicator.
    EXPECT_EQ(form.ProgressBar()->minimum(), 0);
    EXPECT_EQ(form.ProgressBar()->maximum(), 0) << "a bar without a position runs";
}

// A burst of statuses is painted at the human rate, not once per status,
// and the window ends showing the last one.
TEST(ProgForm, BurstOfStatusesIsPaintedAtMostOncePerIntervalAndEndsOnTheLast)
{
    TProgForm form;
    form.Show();
    // Watches only the status label, so paints of the bar and the frame are not counted.
    TPaintCounter paints(form.StatusLabel());
    QElapsedTimer clock;
    clock.start();
    // The maximum equals the number of statuses, so the last one lands exactly on 2000 and the
    // position does not wrap.
    form.SetMax(2000);
    for (int i = 1; i <= 2000; ++i)
        form.SetStatus(QStringLiteral("Копируется файл: f%1.bin").arg(i));
    // Taken before the waiting below, so the limit covers the burst alone. The division drops an
    // interval that has only begun, and the 2 added to it leaves room for paints at the start and
    // end of the run.
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(form.Position(), 2000) << "the state follows every call";
    // A paint may take two paint events (the text set, then the repaint).
    EXPECT_LE(paints.Count, 2 * (elapsed / TProgForm::PaintIntervalMs + 2)) << elapsed << " ms";
    EXPECT_TRUE(ShownSoon([&] { return form.StatusLabel()->text() == QStringLiteral("Копируется файл: f2000.bin"); }))
        << form.StatusLabel()->text().toStdString();
    // The bar is painted at the same limited rate as the label, so its value too may arrive after
    // the loop has ended.
    EXPECT_TRUE(ShownSoon([&] { return form.ProgressBar()->value() == 2000; }));
}

// Where nobody can see a window, the interface keeps the window's state
// alone: the same steps, no widget.
TEST(ProgForm, OffscreenInterfaceBuildsNoWindowAndKeepsTheState)
{
    // Everything below holds only where windows are not shown, so the test stops here on any other
    // platform.
    ASSERT_FALSE(PlatformShowsWindows());
    TQtUserInterface ui;
    const std::unique_ptr<IProgressWindow> window = ui.CreateProgressWindow();
    EXPECT_EQ(dynamic_cast<QWidget *>(window.get()), nullptr);
    // The cast to the concrete class gives access to FileBytes and Label, which are checked here
    // beside the values read through the interface.
    auto *state = dynamic_cast<TProgressState *>(window.get());
    ASSERT_NE(state, nullptr);
    window->SetMax(2);
    window->SetStatus(QStringLiteral("один"));
    window->SetFileBytes(10);
    EXPECT_EQ(state->FileBytes(), 10);
    window->SetStatus(QStringLiteral("два"));
    // -1 means that no byte count is shown, which keeps it apart from a file of 0 bytes.
    EXPECT_EQ(state->FileBytes(), -1) << "bytes are shown until the next step";
    EXPECT_EQ(window->Position(), 2);
    window->SetStatus(QStringLiteral("три"));
    EXPECT_EQ(window->Position(), 0) << "past the maximum the bar starts again";
    EXPECT_EQ(state->Label(), QStringLiteral("три"));
    window->SetBusy();
    // A maximum of 0 is how the state says busy, matching the empty range of the real bar.
    EXPECT_EQ(window->Max(), 0);
}

TEST(ShownByteCount, ChoosesTheUnitAndWritesRussianNumbers)
{
    // The unit changes at each power of 1024: 1023 is still bytes, 1024 is 1,0 КБ. 100000 / 1024
    // is 97.66, shown as 97,7. Bytes have no decimals, larger units have one, and thousands are
    // split by a no-break space. ТБ is the largest unit, so 2048 of them stay ТБ.
    const struct {
        qint64 bytes;
        const char *shown;
    } cases[] = {
        {0, "0 байт"}, {1023, "1\u00a0023 байт"}, {1024, "1,0 КБ"}, {100000, "97,7 КБ"},
        {(300LL << 20) + (300LL << 10), "300,3 МБ"}, {5LL << 30, "5,0 ГБ"}, {3LL << 40, "3,0 ТБ"},
        {2048LL << 40, "2\u00a0048,0 ТБ"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShownByteCount(c.bytes), QString::fromUtf8(c.shown)) << c.bytes;
}
