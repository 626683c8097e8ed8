#pragma once
// The small always-on-top preparation and progress window: the program's
// picture, a status line and a bar of 0..100 (or a maximum the user sets),
// stepped once per SetStatus; on the bar, the bytes of the file being
// copied. Nobody can close it: it goes when its owner destroys it (or hides
// it).
#include "ui/UserInterface.h"

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;

class TProgForm : public QWidget, public IProgressWindow {
    Q_OBJECT
public:
    explicit TProgForm(QWidget *parent = nullptr);

    void SetCaption(const QString &caption) override;
    // Too long for the line, the text is shown with an ellipsis in its middle.
    void SetLabel(const QString &text) override;
    // One step of the bar (past the maximum it starts again from 0), the
    // label, and the pending events processed so that it is painted at once.
    void SetStatus(const QString &value) override;
    void SetMax(int max) override;
    int Max() const override;
    int Position() const override;
    void Show() override;
    // Painted at most every tenth of a second, so that small chunks cost no time.
    void SetFileBytes(qint64 bytes) override;
    void SetBusy() override;

    QLabel *StatusLabel() const { return FStatusLabel; }
    QProgressBar *ProgressBar() const { return FProgressBar; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *FImage;
    QLabel *FStatusLabel;
    QProgressBar *FProgressBar;
    QElapsedTimer FLastBytesPaint;
};

// "12,3 МБ": a byte count as the window shows it.
QString ShownByteCount(qint64 bytes);
