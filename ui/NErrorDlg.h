#pragma once
// The server error dialog: a title with an icon, the list of the operation's
// errors, and folded-out pages with the extended information ("Подробно") and,
// for developers (environment variable "developer" = "1"), the server's raw
// answer ("Ответ сервера"). Results: 6 ignore this error ("Да"), 14 ignore it
// and its like for the rest of the operation ("Да для всех"), 2 do not ignore
// ("Нет", "OK", Escape or the close box).
//
// The folded and the unfolded state each keep the height the user left them
// at. When first shown, the dialog shrinks to the height its list needs.
//
// To show the dialog in a given state without running it (screenshots):
// construct, Init(...), optionally Unfold(), show().
#include "ui/UserInterface.h"

#include <QDialog>

class ENError;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeView;
class TNErrorListModel;

class TNErrorDlg : public QDialog {
    Q_OBJECT
public:
    enum TPage { tabError, tabDetails, tabResponse };

    explicit TNErrorDlg(QWidget *parent = nullptr);

    void Init(const QString &AResponseData, const QString &AMessage, const QString &AExInfo,
              bool ACanIgnore, bool ACanIgnoreAll);
    // Ignorable for all when the error carries at least one ignore parameter.
    static int ShowDlg(const ENError &E, bool ACanIgnore);
    static int ShowDlg(const ServerErrorDialogData &AData);

    void Fold();                         // details hidden
    void Unfold();                       // details shown
    void ToggleDetails();                // btnDetails
    bool Folded() const;
    void CopyInfo();                     // Ctrl+C
    // max(sum of the entry heights + 6, 3 lines): what the list needs.
    int NeededListHeight() const;

    int FoldedHeight() const { return FFoldedHeight; }
    int UnfoldedHeight() const { return FUnfoldedHeight; }

    // For tests and the screenshot tool.
    QString Title() const;
    bool CanIgnore() const { return FCanIgnore; }
    TNErrorListModel *Model() const { return FModel; }
    QTreeView *List() const { return trvData; }
    QTabWidget *Pages() const { return pgsData; }
    bool PageShown(TPage page) const;    // its tab header is visible
    QPlainTextEdit *AltMsgEdit() const { return edtAltMsg; }
    QPlainTextEdit *ResponseEdit() const { return edtResponse; }
    QPushButton *DetailsButton() const { return btnDetails; }
    QPushButton *YesButton() const { return btnYes; }
    QPushButton *YesToAllButton() const { return btnYesToAll; }
    QPushButton *CancelButton() const { return btnCancel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void centreVertically();
    void shrinkToList();

    bool FCanIgnore = false;
    bool FShrunk = false;
    int FFoldedHeight = 0;               // 0: keep the height
    int FUnfoldedHeight = 0;

    QLabel *imgIcon, *panTitleMsg;
    QTabWidget *pgsData;
    QWidget *pageError, *pageDetails, *pageResponse;
    QTreeView *trvData;
    TNErrorListModel *FModel;
    QPlainTextEdit *edtAltMsg, *edtResponse;
    QPushButton *btnDetails, *btnYes, *btnYesToAll, *btnCancel;
};
