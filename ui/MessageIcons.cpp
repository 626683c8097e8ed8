/*
 * Paints the message icons as vector shapes. MessageIcon wraps an engine that remembers just its
 * kind; when asked to paint, the engine draws the ground, a triangle for a warning and a disc for
 * the rest, and then drawSign puts the sign on top. The shapes are given as fractions of s, the
 * shorter side of the target, so one description serves every size.
 */
#include "ui/MessageIcons.h"

#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor top(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QColor(0xfc, 0xd3, 0x4d);
    case TMsgDlgType::mtError: return QColor(0xe8, 0x4a, 0x3f);
    default: return QColor(0x4a, 0x90, 0xe2);
    }
}

QColor bottom(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QColor(0xe8, 0xa3, 0x17);
    case TMsgDlgType::mtError: return QColor(0xb7, 0x1c, 0x1c);
    default: return QColor(0x1c, 0x5a, 0xa6);
    }
}

// The sign on the ground: "!", "×", "i" or "?", in a square of side s.
void drawSign(QPainter &p, TMsgDlgType type, qreal s)
{
    const QColor ink = type == TMsgDlgType::mtWarning ? QColor(0x3a, 0x2a, 0x00) : QColor(Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const qreal w = s * 0.12; // stroke width
    switch (type) {
    case TMsgDlgType::mtWarning:
        // At s = 32 the stroke is 3.84 wide, the bar runs from y 10.88 to 21.12 and the dot is
        // centred at 24.64.
        p.drawRoundedRect(QRectF(s / 2 - w / 2, s * 0.34, w, s * 0.32), w / 2, w / 2);
        p.drawEllipse(QPointF(s / 2, s * 0.77), w * 0.6, w * 0.6);
        break;
    case TMsgDlgType::mtError: {
        QPen cross(ink, w, Qt::SolidLine, Qt::RoundCap);
        p.setPen(cross);
        p.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
        p.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
        break;
    }
    case TMsgDlgType::mtInformation:
        p.drawEllipse(QPointF(s / 2, s * 0.29), w * 0.65, w * 0.65);
        p.drawRoundedRect(QRectF(s / 2 - w / 2, s * 0.42, w, s * 0.34), w / 2, w / 2);
        break;
    default: {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(qRound(s * 0.62));
        p.setFont(font);
        p.setPen(ink);
        // The box is 2% taller than the square, which moves the centred glyph down by 1% of s.
        p.drawText(QRectF(0, 0, s, s * 1.02), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
}

class TMessageIconEngine final : public QIconEngine {
public:
    explicit TMessageIconEngine(TMsgDlgType type) : FType(type) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const qreal s = std::min(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Centres the square in an oblong target: 48 by 32 gives s = 32 and a shift of 8 to the
        // right. The restore() below undoes it for the caller's painter.
        painter->translate(rect.x() + (rect.width() - s) / 2, rect.y() + (rect.height() - s) / 2);
        QLinearGradient ground(0, 0, 0, s);
        ground.setColorAt(0, top(FType));
        ground.setColorAt(1, bottom(FType));
        // The outline is s / 32 wide but never under 1: 1 at 32, 2 at 64. Half of it lies outside
        // the path; at 32 the disc's margin of 1.28 has room for that.
        painter->setPen(QPen(bottom(FType).darker(130), std::max<qreal>(1, s / 32)));
        painter->setBrush(ground);
        if (FType == TMsgDlgType::mtWarning) {
            QPainterPath triangle;
            triangle.moveTo(s / 2, s * 0.06);
            triangle.lineTo(s * 0.97, s * 0.92);
            triangle.lineTo(s * 0.03, s * 0.92);
            triangle.closeSubpath();
            painter->drawPath(triangle);
        } else {
            painter->drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
        }
        drawSign(*painter, FType, s);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new QPixmap has undefined contents, which would show in the corners round the shape.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new TMessageIconEngine(FType); }

private:
    TMsgDlgType FType;
};

} // namespace

QIcon MessageIcon(TMsgDlgType type)
{
    if (type == TMsgDlgType::mtCustom)
        return QIcon();
    // The QIcon takes ownership of the engine.
    return QIcon(new TMessageIconEngine(type));
}
