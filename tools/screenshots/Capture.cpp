#include "Capture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QWidget>

namespace {

constexpr int CaptionHeight = 26;
constexpr int Border = 1;
constexpr int IconSize = 16;

} // namespace

void Settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    } while (timer.elapsed() < ms);
}

QImage CaptureWindow(QWidget *window)
{
    const QPixmap client = window->grab();
    const qreal dpr = client.devicePixelRatio();
    const QSize clientSize = (QSizeF(client.size()) / dpr).toSize();

    // In the screen's pixels: a window scaled twice gives a picture twice the size.
    const QSize size(clientSize.width() + 2 * Border, clientSize.height() + CaptionHeight + Border);
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(0x5f, 0x6b, 0x7a));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The caption bar: icon and title, as a plain window manager would draw them.
    const QRect caption(Border, 0, clientSize.width(), CaptionHeight);
    QLinearGradient bar(caption.topLeft(), caption.bottomLeft());
    bar.setColorAt(0, QColor(0x4a, 0x6f, 0x9c));
    bar.setColorAt(1, QColor(0x35, 0x55, 0x7e));
    p.fillRect(caption, bar);
    int textLeft = caption.left() + 8;
    const QIcon icon = window->windowIcon();
    if (!icon.isNull()) {
        const QRect iconRect(textLeft, (CaptionHeight - IconSize) / 2, IconSize, IconSize);
        icon.paint(&p, iconRect);
        textLeft = iconRect.right() + 7;
    }
    QFont font = window->font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    const QRect titleRect(textLeft, 0, caption.right() - textLeft - 6, CaptionHeight);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(window->windowTitle(), Qt::ElideRight, titleRect.width()));

    p.drawPixmap(QRect(QPoint(Border, CaptionHeight), clientSize), client);
    return image;
}

bool SaveCapture(QWidget *window, const QString &path)
{
    return CaptureWindow(window).save(path, "PNG");
}
