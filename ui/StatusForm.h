#pragma once
// The status window of a long server operation: a caption line, an
// information line, a progress bar (a position or a running marquee) and the
// buttons "Скрыть" (result 1) and "Отмена" (result 2, also Escape and the
// close box). Long operations see it only through IStatusForm
// (TStatusFormAdapter).
//
// setModal makes the window modal without a message loop of its own: every
// other visible window of the program goes on running but refuses mouse
// activation (TWindowBlocker), so the caller keeps working on the main thread
// while the user can only look at the status. unsetModal gives the windows
// back; calls nest.
#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class TStatusInfoLabel;

class TStatusForm : public QDialog {
    Q_OBJECT
public:
    explicit TStatusForm(QWidget *parent = nullptr);
    ~TStatusForm() override;             // releases the windows setModal blocked

    QString Caption() const;             // labCaption
    void SetCaption(const QString &caption);
    QString Info() const;                // labInfo (the full text; the label may elide it)
    void SetInfo(const QString &info);
    // True: the bar shows Position of Max; false: a running marquee. Max and
    // Position keep their values in marquee mode.
    bool ProgressMode() const { return FProgressMode; }
    void SetProgressMode(bool determinate);
    int Max() const { return FMax; }
    void SetMax(int max);
    int Position() const { return FPosition; }
    void SetPosition(int position);
    // Shows or hides "Отмена" and "Скрыть".
    void SetButtons(bool cancel, bool background);

    // Runs the window modally: 1 "Скрыть", 2 "Отмена"/Escape/close box, or the
    // result given to done() (8 from TStatusFormAdapter::Close).
    int ShowModal();
    bool InModalLoop() const { return FInModalLoop; }

    // QDialog::setModal(bool) stays reachable beside ours: it only sets Qt's
    // modality property, ours blocks the program's other windows.
    using QDialog::setModal;
    void setModal();
    void unsetModal();
    bool IsModalSet() const { return FModalMark; }
    int BlockedWindowCount() const { return int(FWindowList.size()); }

    // For tests and the screenshot tool.
    QPushButton *CancelButton() const { return btnCancel; }
    QPushButton *BackgroundButton() const { return btnBackground; }
    QProgressBar *ProgressBar() const { return FProgressBar; }

    // A modal result ends the modal loop. A window without a loop of its own
    // (shown by Show or setModal) stays and only records it in result(), as
    // "Скрыть", "Отмена" and Escape do there.
    void done(int result) override;

protected:
    // The close box: the cancel result in a modal run and under setModal;
    // a window shown by Show is hidden (Close of the adapter too).
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void applyProgress();

    QLabel *labCaption;
    TStatusInfoLabel *labInfo;
    QProgressBar *FProgressBar;
    QPushButton *btnBackground, *btnCancel;
    QList<QPointer<QWidget>> FWindowList;
    bool FProgressMode = false;
    int FMax = 100, FPosition = 0;
    bool FModalMark = false;
    bool FInModalLoop = false;
};
