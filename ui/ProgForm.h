#pragma once
// The small always-on-top preparation and progress window: the program's
// picture, a status line and a bar of 0..100 (or a maximum the user sets),
// stepped once per SetStatus; on the bar, the bytes of the file being
// copied. Nobody can close it: it goes when its owner destroys it (or hides
// it).
//
// Its state (Position, Max) follows every call at once; the window is
// painted from it at most every PaintIntervalMs, so that a run of many
// small files does not spend its time drawing names nobody can read. A
// change that comes sooner is painted when the interval is over (the next
// call, or the event loop), so the last state is always the one shown.
#include "ui/ProgressState.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;

class TProgForm : public QWidget, public IProgressWindow {
    Q_OBJECT
public:
    static constexpr int PaintIntervalMs = 50;

    explicit TProgForm(QWidget *parent = nullptr);

    void SetCaption(const QString &caption) override;
    // Too long for the line, the text is shown with an ellipsis in its middle.
    void SetLabel(const QString &text) override;
    // One step of the bar (past the maximum it starts again from 0) and the
    // label; painted, pending events processed, when the interval is over.
    void SetStatus(const QString &value) override;
    void SetMax(int max) override;
    int Max() const override;
    int Position() const override;
    // Shown and painted at once.
    void Show() override;
    void SetFileBytes(qint64 bytes) override;
    // Painted at once: the commit that follows may take a while.
    void SetBusy() override;

    QLabel *StatusLabel() const { return FStatusLabel; }
    QProgressBar *ProgressBar() const { return FProgressBar; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void paintSoon();
    void paintNow();

    TProgressState FState;
    QLabel *FImage;
    QLabel *FStatusLabel;
    QProgressBar *FProgressBar;
    QString FShownLabel;
    QElapsedTimer FLastPaint;
    QTimer FPendingPaint;
};

// "12,3 МБ": a byte count as the window shows it.
QString ShownByteCount(qint64 bytes);
