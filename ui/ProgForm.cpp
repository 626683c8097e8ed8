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

#include <algorithm>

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
}

void TProgForm::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void TProgForm::SetLabel(const QString &text)
{
    // A long file name loses its middle rather than its end; the tip keeps it whole.
    const QString shown = FStatusLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, FStatusLabel->width());
    FStatusLabel->setText(shown);
    FStatusLabel->setToolTip(shown == text ? QString() : text);
}

void TProgForm::SetStatus(const QString &value)
{
    const int next = Position() + 1;
    FProgressBar->setTextVisible(false);
    FProgressBar->setValue(next > FProgressBar->maximum() ? FProgressBar->minimum() : next);
    SetLabel(value);
    FStatusLabel->repaint();
    QCoreApplication::processEvents();
}

void TProgForm::SetMax(int max)
{
    FProgressBar->setMaximum(max);
}

void TProgForm::SetFileBytes(qint64 bytes)
{
    if (FLastBytesPaint.isValid() && FLastBytesPaint.elapsed() < 100)
        return;
    FLastBytesPaint.start();
    FProgressBar->setFormat(ShownByteCount(bytes));
    FProgressBar->setTextVisible(true);
    FProgressBar->repaint();
    QCoreApplication::processEvents();
}

void TProgForm::SetBusy()
{
    FProgressBar->setTextVisible(false);
    FProgressBar->setRange(0, 0);
    FProgressBar->repaint();
    QCoreApplication::processEvents();
}

int TProgForm::Max() const
{
    return FProgressBar->maximum();
}

int TProgForm::Position() const
{
    // A bar whose range changed under its value has been reset to "no value".
    return std::max(FProgressBar->value(), FProgressBar->minimum());
}

void TProgForm::Show()
{
    show();
    raise();
    repaint();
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
