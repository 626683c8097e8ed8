#include "ui/ProgForm.h"

#include "ui/AppIcon.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>

TProgForm::TProgForm(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setFixedSize(490, 58);
    FImage = new QLabel(this);
    FImage->setGeometry(8, 9, 40, 40);
    // Drawn for the screen's density, so that it stays sharp when scaled.
    const qreal density = devicePixelRatioF();
    QPixmap picture = UpdaterPicture(qRound(40 * density));
    picture.setDevicePixelRatio(density);
    FImage->setPixmap(picture);

    FStatusLabel = new QLabel(this);
    FStatusLabel->setGeometry(56, 8, 424, 20);
    FStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FStatusLabel->setTextFormat(Qt::PlainText); // file names come from the server

    FProgressBar = new QProgressBar(this);
    FProgressBar->setGeometry(56, 32, 425, 16);
    FProgressBar->setRange(0, 100);
    FProgressBar->setValue(0);
    FProgressBar->setTextVisible(false);

    if (QScreen *scr = QGuiApplication::primaryScreen())
        move(scr->availableGeometry().center() - rect().center());

    FPendingPaint.setSingleShot(true);
    connect(&FPendingPaint, &QTimer::timeout, this, &TProgForm::paintNow);
}

void TProgForm::SetCaption(const QString &caption)
{
    FState.SetCaption(caption);
    setWindowTitle(caption);
}

void TProgForm::SetLabel(const QString &text)
{
    FState.SetLabel(text);
    paintSoon();
}

void TProgForm::SetStatus(const QString &value)
{
    FState.SetStatus(value);
    paintSoon();
}

void TProgForm::SetMax(int max)
{
    FState.SetMax(max);
    paintSoon();
}

void TProgForm::SetFileBytes(qint64 bytes)
{
    FState.SetFileBytes(bytes);
    paintSoon();
}

void TProgForm::SetBusy()
{
    FState.SetBusy();
    paintNow();
}

int TProgForm::Max() const
{
    return FState.Max();
}

int TProgForm::Position() const
{
    return FState.Position();
}

void TProgForm::Show()
{
    show();
    raise();
    // The whole window once, its picture included.
    repaint();
    paintNow();
}

void TProgForm::paintSoon()
{
    if (!FLastPaint.isValid() || FLastPaint.elapsed() >= PaintIntervalMs) {
        paintNow();
        return;
    }
    if (!FPendingPaint.isActive())
        FPendingPaint.start(PaintIntervalMs - int(FLastPaint.elapsed()));
}

void TProgForm::paintNow()
{
    FPendingPaint.stop();
    FLastPaint.start();
    if (FState.Label() != FShownLabel) {
        // A long file name loses its middle rather than its end; the tip keeps it whole.
        FShownLabel = FState.Label();
        const QString shown = FStatusLabel->fontMetrics().elidedText(FShownLabel, Qt::ElideMiddle, FStatusLabel->width());
        FStatusLabel->setText(shown);
        FStatusLabel->setToolTip(shown == FShownLabel ? QString() : FShownLabel);
    }
    if (FProgressBar->maximum() != FState.Max())
        FProgressBar->setRange(0, FState.Max());
    FProgressBar->setValue(FState.Position());
    // The bytes of the file being copied stay on the bar until the next step.
    if (FState.FileBytes() >= 0)
        FProgressBar->setFormat(ShownByteCount(FState.FileBytes()));
    FProgressBar->setTextVisible(FState.FileBytes() >= 0);
    FStatusLabel->repaint();
    FProgressBar->repaint();
    // On the screen now, also while the caller keeps the event loop waiting.
    QCoreApplication::processEvents();
}

QString ShownByteCount(qint64 bytes)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    if (bytes < 1024)
        return russian.toString(bytes) + QStringLiteral(" байт");
    const char16_t *units[] = {u"КБ", u"МБ", u"ГБ", u"ТБ"};
    double value = double(bytes) / 1024;
    int unit = 0;
    for (; value >= 1024 && unit < 3; ++unit)
        value /= 1024;
    return russian.toString(value, 'f', 1) + QLatin1Char(' ') + QString::fromUtf16(units[unit]);
}

void TProgForm::closeEvent(QCloseEvent *event)
{
    // Alt+F4, the window manager, close(): the window goes when its owner
    // destroys it, and only then.
    event->ignore();
}
