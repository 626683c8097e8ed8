#pragma once
// What a progress window shows, without a window: caption, label, the bar's
// maximum and position (one step per status, past the maximum from 0 again),
// the bytes of the file being copied and the busy state. It is the progress
// window of a run that nobody can see (no display, the unattended run), and
// the model the visible window paints from.
#include "ui/UserInterface.h"

class TProgressState : public IProgressWindow {
public:
    void SetCaption(const QString &caption) override { FCaption = caption; }
    void SetLabel(const QString &text) override { FLabel = text; }
    // One step and the label; the bytes shown of the file before go.
    void SetStatus(const QString &text) override;
    // A maximum below the position takes the bar back to 0.
    void SetMax(int max) override;
    int Max() const override { return FMax; }
    int Position() const override { return FPosition; }
    void Show() override {}
    void SetFileBytes(qint64 bytes) override { FFileBytes = bytes; }
    // No position and no maximum, until the next SetMax.
    void SetBusy() override;

    QString Caption() const { return FCaption; }
    QString Label() const { return FLabel; }
    // -1: none shown since the last step.
    qint64 FileBytes() const { return FFileBytes; }

private:
    QString FCaption;
    QString FLabel;
    int FMax = 100;
    int FPosition = 0;
    qint64 FFileBytes = -1;
};
