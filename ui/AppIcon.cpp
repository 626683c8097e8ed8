#include "ui/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// An arrow head at the end of an arc, pointing along the direction of travel.
void drawHead(QPainter &p, QPointF centre, qreal radius, qreal angleDeg, qreal size, int direction)
{
    const qreal a = qDegreesToRadians(angleDeg);
    const QPointF tip = centre + QPointF(radius * qCos(a), -radius * qSin(a));
    // Tangent of a counter-clockwise arc (direction 1) or a clockwise one (-1).
    const QPointF tangent = QPointF(-qSin(a), -qCos(a)) * direction;
    const QPointF normal(qCos(a), -qSin(a));
    QPainterPath head;
    head.moveTo(tip + tangent * size);
    head.lineTo(tip + normal * (size * 0.8));
    head.lineTo(tip - normal * (size * 0.8));
    head.closeSubpath();
    p.fillPath(head, Qt::white);
}

} // namespace

QPixmap UpdaterPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    const qreal s = size;
    QLinearGradient tile(0, 0, 0, s);
    tile.setColorAt(0, QColor(0x3a, 0x8d, 0xde));
    tile.setColorAt(1, QColor(0x1c, 0x5a, 0xa6));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.18, s * 0.18);

    const QPointF centre(s / 2, s / 2);
    const qreal radius = s * 0.27;
    const QRectF arcRect(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPen pen(Qt::white, std::max<qreal>(1.5, s * 0.09), Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Two arcs of 130 degrees, each ending in a head: the "turning" sign.
    p.drawArc(arcRect, 30 * 16, 130 * 16);
    p.drawArc(arcRect, 210 * 16, 130 * 16);
    drawHead(p, centre, radius, 160, s * 0.12, 1);
    drawHead(p, centre, radius, 340, s * 0.12, 1);
    return pixmap;
}

QIcon UpdaterIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 96, 128})
        icon.addPixmap(UpdaterPicture(size));
    return icon;
}
