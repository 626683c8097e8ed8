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
