#pragma once
// Keeps the user away from one top-level window while a status window is
// modal without a message loop of its own (TStatusForm::setModal). The window
// goes on running and painting, but mouse presses on it, its close box and
// its activation are refused: the status window that blocked it is brought to
// the front, flashed and a beep sounds.
//
// One blocker per window, a child of that window, counting its blocks, so two
// status windows can block the same window one inside the other; the window is
// free again when the outer block is released. A window destroyed while
// blocked takes its blocker with it.
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

class TWindowBlocker : public QObject {
    Q_OBJECT
public:
    // Blocks window on behalf of form (the status window to draw attention to).
    static void Block(QWidget *window, QWidget *form);
    // Releases form's block; the blocker goes when the last block does.
    static void Release(QWidget *window, QWidget *form);
    // Blocks held on window; 0 when it is free.
    static int BlockCount(const QWidget *window);
    static TWindowBlocker *Of(const QWidget *window);

signals:
    // A refused click or activation; form is the window flashed.
    void attentionDrawn(QWidget *form);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TWindowBlocker(QWidget *window);
    QWidget *attentionTarget() const;
    void drawAttention(QWidget *form, bool activate);

    QPointer<QWindow> FHandle;
    QList<QPointer<QWidget>> FForms;     // innermost last
};
