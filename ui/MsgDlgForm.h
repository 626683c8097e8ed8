#pragma once
// The program's own message dialog (the widget behind TMsgDlg): an icon, a
// read-only message that sizes the dialog to itself, details folded behind
// ">>", and a row of buttons with Russian captions.
//
// Info mode (an error, or details without buttons): OK and ">>" stand beside
// the message, the row is hidden and the dialog may be made wider (and taller
// while the details are open). Ctrl+C copies message and details; Escape and
// the close box give 2. The memos never show a text cursor: they take mouse
// selection only.
//
// To show the dialog in a given state without running it (screenshots):
// construct, set the fields, Init(), optionally ShowInfo(), show().
#include "ui/UserInterface.h"

#include <QDialog>
#include <QMap>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

class TMsgDlgForm : public QDialog {
    Q_OBJECT
public:
    explicit TMsgDlgForm(QWidget *parent = nullptr);

    // Creates, lays out and runs the dialog; returns its modal result.
    static int ShowDlg(TMsgDlgType ADlgType, const QString &AMsg, const QString &AInfo,
                       TMsgDlgButtons AButtons);

    QString DlgMessage() const { return FMsg; }
    void SetDlgMessage(const QString &msg) { FMsg = msg; }
    QString Info() const { return FInfo; }
    void SetInfo(const QString &info) { FInfo = info; }
    TMsgDlgType DlgType() const { return FDlgType; }
    void SetDlgType(TMsgDlgType type) { FDlgType = type; }
    TMsgDlgButtons DlgBtns() const { return FBtns; }
    void SetDlgBtns(TMsgDlgButtons buttons) { FBtns = buttons; }

    // Lays the dialog out from the fields; true.
    bool Init();

    bool InfoMode() const;
    bool InfoShown() const { return FInfoShown; }
    void ShowInfo();                     // ">>"
    void HideInfo();                     // "<<"
    void CopyInfo();                     // Ctrl+C
    int InitWidth() const { return FInitWidth; }

    // For tests and the screenshot tool.
    QString ShownMessage() const;        // the message as the memo shows it
    QPushButton *RowButton(TMsgDlgBtn button) const { return FRow.value(button, nullptr); }
    QPushButton *OkButton() const { return btnOk; }
    QPushButton *InfoButton() const { return btnInfo; }
    bool ButtonRowVisible() const;
    int TopPanelHeight() const { return FTopHeight; }
    int InfoPanelHeight() const { return FInfoHeight; }

    // Text measured the way the memos lay it out: unwrapped (width < 0) or
    // wrapped at width.
    QSize MeasureText(const QString &text, int width) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void reject() override;

private:
    int scale(int n) const;
    void buildButtons();
    void setIcon();
    int clientHeight() const;
    void applySizeLimits();
    void layoutPanels();

    QString FMsg, FInfo;
    QString FShownMsg;
    TMsgDlgType FDlgType = TMsgDlgType::mtInformation;
    TMsgDlgButtons FBtns = 0;
    int FInitWidth = 0;

    bool FInfoShown = false;
    bool FCentred = false;               // the message fits: centred in its panel
    int FTopHeight = 60;
    int FInfoHeight = 102;
    int FButtonsHeight = 27;
    int FMsgTextWidth = 0;               // width of the message memo's text
    int FMsgTextHeight = 0;
    int FRowWidth = 0;

    QWidget *pnlTop, *pnlIcon, *pnlMsg, *pnlInfoBtns, *pnlButtons, *pnlInfo;
    QLabel *imgIcon;
    QTextEdit *memMsg;
    QPlainTextEdit *memInfo;
    QPushButton *btnOk, *btnInfo;
    QMap<TMsgDlgBtn, QPushButton *> FRow;
};
