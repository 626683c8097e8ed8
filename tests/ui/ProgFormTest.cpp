// The preparation window: its frame and the one-step-per-status bar.
#include "ui/ProgForm.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

TEST(ProgForm, AlwaysOnTopWithoutCloseButtonAt490x58)
{
    TProgForm form;
    EXPECT_EQ(form.size(), QSize(490, 58));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);

    form.Show();
    EXPECT_TRUE(form.isVisible());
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
        form.SetStatus(QStringLiteral("файл %1").arg(i));
        EXPECT_EQ(form.Position(), i);
    }
    EXPECT_EQ(form.StatusLabel()->text(), QStringLiteral("файл 3"));
    form.SetStatus(QStringLiteral("ещё"));
    EXPECT_EQ(form.Position(), 0) << "past the maximum the bar starts again";
    form.SetLabel(QStringLiteral("только текст"));
    EXPECT_EQ(form.Position(), 0);
}

TEST(ProgForm, LongStatusLosesItsMiddleNotItsEnd)
{
    TProgForm form;
    const QString status = QStringLiteral("Копируется файл: Reports\\") + QString(60, QLatin1Char('x'))
                         + QStringLiteral("\\Исполнение бюджета.frx");
    form.SetStatus(status);
    const QString shown = form.StatusLabel()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Копируется файл"))) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("бюджета.frx"))) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(form.StatusLabel()->fontMetrics().horizontalAdvance(shown), form.StatusLabel()->width());
    EXPECT_EQ(form.StatusLabel()->toolTip(), status);
}

TEST(ProgForm, FileBytesShowOnTheBarUntilTheNextStepAndBusyDropsThePosition)
{
    TProgForm form;
    form.SetMax(2);
    form.SetLabel(QStringLiteral("Копируется файл: big.bin"));
    form.SetFileBytes(300LL << 20);
    EXPECT_TRUE(form.ProgressBar()->isTextVisible());
    EXPECT_EQ(form.ProgressBar()->text(), QStringLiteral("300,0 МБ"));
    EXPECT_EQ(form.Position(), 0) << "bytes are no step";
    form.SetStatus(QStringLiteral("Копируется файл: big.bin"));
    EXPECT_FALSE(form.ProgressBar()->isTextVisible());
    EXPECT_EQ(form.Position(), 1);

    form.SetBusy();
    EXPECT_EQ(form.ProgressBar()->minimum(), 0);
    EXPECT_EQ(form.ProgressBar()->maximum(), 0) << "a bar without a position runs";
}

TEST(ShownByteCount, ChoosesTheUnitAndWritesRussianNumbers)
{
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
