#pragma once
// Helpers for driving real modal windows offscreen: the action is queued
// before the window's loop starts and runs inside it.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <functional>

// Runs action with the modal window once its loop runs.
inline void WithModal(std::function<void(QWidget *)> action)
{
    QTimer::singleShot(0, [action] {
        QWidget *modal = QApplication::activeModalWidget();
        action(modal);
    });
}

// Clicks the visible button with the caption in the next modal window; the
// window is ended with -1 when there is no such button, so that a failing
// test ends instead of waiting.
inline void ClickLater(const QString &caption)
{
    WithModal([caption](QWidget *modal) {
        if (!modal)
            return;
        for (QAbstractButton *b : modal->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->text() == caption) {
                b->click();
                return;
            }
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->done(-1);
    });
}

// Captions of the visible buttons of a window.
inline QStringList VisibleButtons(const QWidget *window)
{
    QStringList captions;
    for (const QAbstractButton *b : window->findChildren<QAbstractButton *>())
        if (b->isVisibleTo(window))
            captions.append(b->text());
    captions.sort();
    return captions;
}
