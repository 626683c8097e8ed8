/*
 * Draws a line edit whose unfocused text loses its middle when too wide. Painting, ShownText and
 * the tip all rely on elided(), which compares the text's width with textRect(), so they agree on
 * when the value is cut. Text changes and resizes refresh the tip.
 */
#include "ui/PathEdit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// The blank QLineEdit keeps on each side of its text.
constexpr int TextMargin = 2;

} // namespace

TPathEdit::TPathEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &TPathEdit::updateTip);
}

QRect TPathEdit::textRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // Contents 100 wide without text margins leave 96 for the text.
    return contents.marginsRemoved(textMargins()).adjusted(TextMargin, 0, -TextMargin, 0);
}

bool TPathEdit::elided() const
{
    return fontMetrics().horizontalAdvance(text()) > textRect().width();
}

QString TPathEdit::ShownText() const
{
    return elided() ? fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect().width()) : text();
}

void TPathEdit::paintEvent(QPaintEvent *event)
{
    // An empty text has no width and so also takes this branch, which leaves any placeholder to
    // QLineEdit.
    if (hasFocus() || !elided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
}

void TPathEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    updateTip();
}

void TPathEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Focus decides which branch paintEvent takes, so the whole field is redrawn.
    update();
}

void TPathEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    update();
}

void TPathEdit::updateTip()
{
    setToolTip(elided() ? text() : QString());
}
