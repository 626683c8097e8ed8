#include "ui/WindowBlocker.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// The caption flashes four times at 75 ms intervals.
constexpr int AlertMs = 4 * 2 * 75;

} // namespace

TWindowBlocker::TWindowBlocker(QWidget *window) : QObject(window)
{
    // Input reaches the platform window before any of the widgets in it.
    FHandle = window->windowHandle();
    if (FHandle)
        FHandle->installEventFilter(this);
}

TWindowBlocker *TWindowBlocker::Of(const QWidget *window)
{
    return window ? window->findChild<TWindowBlocker *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void TWindowBlocker::Block(QWidget *window, QWidget *form)
{
    TWindowBlocker *blocker = Of(window);
    if (!blocker)
        blocker = new TWindowBlocker(window);
    blocker->FForms.append(form);
}

void TWindowBlocker::Release(QWidget *window, QWidget *form)
{
    TWindowBlocker *blocker = Of(window);
    if (!blocker)
        return;
    const qsizetype i = blocker->FForms.lastIndexOf(form);
    if (i < 0)
        return;
    blocker->FForms.removeAt(i);
    if (blocker->FForms.isEmpty()) {
        if (blocker->FHandle)
            blocker->FHandle->removeEventFilter(blocker);
        delete blocker;
    }
}

int TWindowBlocker::BlockCount(const QWidget *window)
{
    const TWindowBlocker *blocker = Of(window);
    return blocker ? int(blocker->FForms.size()) : 0;
}

QWidget *TWindowBlocker::attentionTarget() const
{
    for (qsizetype i = FForms.size() - 1; i >= 0; --i)
        if (FForms.at(i) && FForms.at(i)->isVisible())
            return FForms.at(i);
    return nullptr;
}

void TWindowBlocker::drawAttention(QWidget *form, bool activate)
{
    if (activate) {
        // Not from inside the activation that is being refused.
        QTimer::singleShot(0, form, [form] {
            form->raise();
            form->activateWindow();
        });
    }
    QApplication::alert(form, AlertMs);
    QApplication::beep();
    emit attentionDrawn(form);
}

bool TWindowBlocker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != FHandle)
        return false;
    QWidget *form = attentionTarget();
    if (!form)
        return false; // nothing to turn the user to: the window behaves as usual
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
        drawAttention(form, true);
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonRelease:
        return true;
    case QEvent::Close:
        // The close box; the program itself may still close the window.
        if (event->spontaneous()) {
            event->ignore();
            drawAttention(form, true);
            return true;
        }
        return false;
    case QEvent::FocusIn:
        // The window manager activated the window: hand the focus back.
        drawAttention(form, true);
        return false;
    default:
        return false;
    }
}
