/*
 * Lays out and runs the message dialog by hand, without Qt layouts. The setters only store fields;
 * Init then measures the texts, builds the button row and derives the sizes, which clientHeight,
 * applySizeLimits and layoutPanels turn into window height, resize limits and child positions.
 * ShowInfo and HideInfo flip FInfoShown and go through the same three again. InfoMode and
 * ButtonRowVisible decide which parts exist, so a changed field takes proper effect only after
 * another Init.
 */
#include "ui/MsgDlgForm.h"

#include "common/Log.h"
#include "ui/DialogTexts.h"
#include "ui/MessageIcons.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

namespace {

constexpr int Border = 4;               // the form's border width
constexpr int IconPanelWidth = 42;
constexpr int InfoButtonsWidth = 75;
constexpr int IconSize = 32;

// A memo that sits on its panel like a label: no frame, the panel's colour.
void makeBorderless(QAbstractScrollArea *memo)
{
    memo->setFrameShape(QFrame::NoFrame);
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    memo->setPalette(palette);
}

bool isCopy(QEvent *event)
{
    // Both event types are delivered as QKeyEvent, so the cast is valid once the type has been
    // checked.
    return (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy);
}

} // namespace

TMsgDlgForm::TMsgDlgForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    pnlTop = new QWidget(this);
    pnlIcon = new QWidget(pnlTop);
    imgIcon = new QLabel(pnlIcon);
    pnlMsg = new QWidget(pnlTop);
    memMsg = new QTextEdit(pnlMsg);
    memMsg->setReadOnly(true);
    memMsg->setTextInteractionFlags(Qt::TextSelectableByMouse);
    memMsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    makeBorderless(memMsg);
    memMsg->installEventFilter(this);

    pnlInfoBtns = new QWidget(pnlTop);
    btnOk = new QPushButton(QStringLiteral("OK"), pnlInfoBtns);
    connect(btnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    btnInfo = new QPushButton(QStringLiteral(">>"), pnlInfoBtns);
    connect(btnInfo, &QPushButton::clicked, this, [this] { FInfoShown ? HideInfo() : ShowInfo(); });

    pnlButtons = new QWidget(this);
    pnlInfo = new QWidget(this);
    memInfo = new QPlainTextEdit(pnlInfo);
    memInfo->setReadOnly(true);
    memInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    memInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memInfo->installEventFilter(this);
    pnlInfo->hide();
}

int TMsgDlgForm::ShowDlg(TMsgDlgType ADlgType, const QString &AMsg, const QString &AInfo,
                         TMsgDlgButtons AButtons)
{
    TMsgDlgForm dialog;
    dialog.SetDlgType(ADlgType);
    dialog.SetDlgMessage(AMsg);
    dialog.SetInfo(AInfo);
    dialog.SetDlgBtns(AButtons);
    // Init reads the fields, so it must come after all the setters.
    dialog.Init();
    return dialog.exec();
}

bool TMsgDlgForm::InfoMode() const
{
    // An error is in info mode whatever its buttons: mtError with Yes and No still shows just OK
    // and ">>". Other kinds need details and an empty button set.
    return FDlgType == TMsgDlgType::mtError || (!FInfo.isEmpty() && FBtns == 0);
}

bool TMsgDlgForm::ButtonRowVisible() const
{
    return FBtns != 0 && !InfoMode();
}

int TMsgDlgForm::scale(int n) const
{
    // Lengths are given for 120 dpi and rounded to the nearest pixel: at 120 dpi scale(70) is 70,
    // at 96 dpi it is 6780 / 120 = 56.
    return (n * logicalDpiY() + 60) / 120;
}

QSize TMsgDlgForm::MeasureText(const QString &text, int width) const
{
    QTextDocument doc;
    // Font and margin must be those of the message memo, or the measured size would not match what
    // the memo needs and the text would wrap or scroll.
    doc.setDefaultFont(memMsg->font());
    doc.setDocumentMargin(memMsg->document()->documentMargin());
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(width < 0 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setPlainText(text);
    doc.setTextWidth(width < 0 ? -1 : width);
    return QSize(int(std::ceil(doc.idealWidth())), int(std::ceil(doc.size().height())));
}

QString TMsgDlgForm::ShownMessage() const
{
    return memMsg->toPlainText();
}

bool TMsgDlgForm::Init()
{
    QScreen *scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const int halfScreen = scr->geometry().width() / 2;
    const int thirdOfWork = scr->availableGeometry().height() / 3;

    // Panels and the buttons beside the message.
    pnlInfo->hide();
    // Cleared before any size is worked out, because clientHeight adds the details' height while
    // it is set.
    FInfoShown = false;
    pnlInfoBtns->setVisible(InfoMode());
    btnOk->setDefault(InfoMode());
    btnOk->setAutoDefault(InfoMode());
    btnInfo->setAutoDefault(false);
    pnlButtons->setVisible(ButtonRowVisible());

    // The message: trimmed, "Ошибка" for an empty error, a full stop unless it
    // already ends in punctuation.
    QString msg = FMsg.trimmed();
    if (msg.isEmpty() && FDlgType == TMsgDlgType::mtError)
        msg = QStringLiteral("Ошибка");
    if (!msg.endsWith(QLatin1Char('.')) && !msg.endsWith(QLatin1Char('!')) && !msg.endsWith(QLatin1Char('?')))
        msg += QLatin1Char('.');
    FShownMsg = msg;
    memMsg->setPlainText(msg);

    const QSize unwrapped = MeasureText(msg, -1);
    FTopHeight = 60;
    // A text under half the screen wide and at most 60 high is not wrapped. On a screen 1920 wide,
    // a message of 500 by 40 is centred in a memo 502 wide; one of 1500 by 20 is wrapped at 960
    // instead.
    FCentred = unwrapped.width() < halfScreen && unwrapped.height() <= FTopHeight;
    if (FCentred) {
        FMsgTextWidth = unwrapped.width() + 2;
        FMsgTextHeight = unwrapped.height();
    } else {
        const QSize wrapped = MeasureText(msg, halfScreen);
        // A long message may take a third of the work area: with 1040 available, a wrapped height
        // of 500 is cut to 346 and the memo scrolls.
        FMsgTextHeight = std::min(wrapped.height(), thirdOfWork);
        FMsgTextWidth = wrapped.width() + 10;
        if (wrapped.height() > thirdOfWork) // cut: the scroll bar takes its room
            FMsgTextWidth += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        FTopHeight = std::max(FTopHeight, FMsgTextHeight);
    }
    // Alignment belongs to the text's blocks, so it is applied after setPlainText has created
    // them.
    QTextCursor cursor(memMsg->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(FCentred ? Qt::AlignHCenter : Qt::AlignLeft);
    cursor.mergeBlockFormat(format);

    buildButtons();

    // The widest need wins: icon, text and side buttons, then the button row with a margin at each
    // end, then the window title.
    int width = 2 * Border + IconPanelWidth + FMsgTextWidth + (InfoMode() ? InfoButtonsWidth : 0);
    if (ButtonRowVisible())
        width = std::max(width, 2 * Border + FRowWidth + 2 * scale(10));
    setWindowTitle(ApplicationTitle());
    // Room for the caption and the title bar's buttons.
    width = std::max(width, fontMetrics().horizontalAdvance(windowTitle()) + 100);

    // Details: measured at the memo's width, folded for now.
    if (!FInfo.isEmpty()) {
        memInfo->setPlainText(FInfo);
        const int textWidth = width - 2 * Border - style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                            - 2 * memInfo->frameWidth();
        // Can be measured only now that the final width is known, since the width decides where
        // the details wrap.
        FInfoHeight = std::min(MeasureText(FInfo, textWidth).height() + 10, thirdOfWork);
    }
    btnInfo->setEnabled(!FInfo.isEmpty());
    btnInfo->setText(QStringLiteral(">>"));

    // An earlier Init may have fixed the size, and resize() is held to the limits in force.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(width, clientHeight());
    setIcon();
    move(scr->availableGeometry().center() - rect().center());
    // A hidden widget gets its resize event only when it is shown, so the children are placed here
    // explicitly.
    layoutPanels();

    switch (FDlgType) {
    case TMsgDlgType::mtCustom: break;
    default: QApplication::beep(); break;
    }

    // Kept as the narrowest width that applySizeLimits allows in info mode, so it must be set
    // before that call.
    FInitWidth = this->width();
    applySizeLimits();
    return true;
}

void TMsgDlgForm::buildButtons()
{
    // Removes the buttons of an earlier Init, which would otherwise stay in the panel beside the
    // new ones.
    qDeleteAll(FRow);
    FRow.clear();
    FRowWidth = 0;
    const QList<TMsgDlgBtn> buttons = DlgButtons(FBtns);
    const int height = FButtonsHeight - scale(8);
    for (TMsgDlgBtn b : buttons) {
        auto *button = new QPushButton(MsgDlgButtonCaption(b), pnlButtons);
        const int result = MsgDlgButtonResult(b);
        const bool isDefault = b == mbYes || b == mbOK;
        button->setDefault(isDefault);
        button->setAutoDefault(isDefault);
        // At least the padding the platform's style draws around a caption.
        const int text = button->fontMetrics().horizontalAdvance(button->text());
        // At 96 dpi, a caption of 60 pixels with a style margin of 6 gives the largest of 56, 68
        // and 72, so 72.
        const int width = std::max({scale(70), text + scale(10),
                                    text + 2 * style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)});
        button->resize(width, height);
        // A button without a result gets no handler, so clicking it leaves the dialog open.
        if (result != mrNone)
            connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        FRow.insert(b, button);
        FRowWidth += width;
    }
    // Gaps lie only between buttons: three buttons add two gaps. layoutPanels must use the same
    // gap for the row to come out centred.
    if (buttons.size() > 1)
        FRowWidth += scale(10) * int(buttons.size() - 1);
}

void TMsgDlgForm::setIcon()
{
    if (FDlgType == TMsgDlgType::mtCustom) {
        imgIcon->clear();
        return;
    }
    // The pixmap is asked for in logical size together with the pixel ratio, so a ratio of 2 gives
    // 64 real pixels shown as 32.
    imgIcon->setPixmap(MessageIcon(FDlgType).pixmap(QSize(IconSize, IconSize), devicePixelRatioF()));
}

int TMsgDlgForm::clientHeight() const
{
    // With a button row and no details this is 60 + 27 + 0 + 8 = 95.
    return FTopHeight + (ButtonRowVisible() ? FButtonsHeight : 0) + (FInfoShown ? FInfoHeight : 0)
         + 2 * Border;
}

void TMsgDlgForm::applySizeLimits()
{
    // Outside info mode the size is fixed. In info mode the width may grow but not fall below
    // FInitWidth; the height is locked while the details are folded and free once they are open.
    if (!InfoMode()) {
        setFixedSize(size());
        return;
    }
    if (FInfoShown) {
        // Keeps half the details in view, but asks for no more than 100 pixels: for details 300
        // high under a top panel of 60 the minimum is 60 + 100 + 8 = 168.
        setMinimumSize(FInitWidth, FTopHeight + std::min(FInfoHeight / 2, 100) + 2 * Border);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setMinimumSize(FInitWidth, height());
        setMaximumSize(QWIDGETSIZE_MAX, height());
    }
}

void TMsgDlgForm::ShowInfo()
{
    if (FInfo.isEmpty() || FInfoShown)
        return;
    FInfoShown = true;
    pnlInfo->show();
    btnInfo->setText(QStringLiteral("<<"));
    // The folded state locks the height, so the maximum has to be lifted before the dialog can
    // grow; applySizeLimits then sets the limits for the open state.
    setMaximumHeight(QWIDGETSIZE_MAX);
    resize(width(), clientHeight());
    applySizeLimits();
    layoutPanels();
}

void TMsgDlgForm::HideInfo()
{
    if (!FInfoShown)
        return;
    FInfoShown = false;
    pnlInfo->hide();
    btnInfo->setText(QStringLiteral(">>"));
    // The open state's minimum is above the folded height and would stop the shrinking. The limits
    // follow the resize because they lock whatever height the dialog has then.
    setMinimumHeight(0);
    resize(width(), clientHeight());
    applySizeLimits();
    layoutPanels();
}

void TMsgDlgForm::CopyInfo()
{
    // Without details the trimming removes the line break left at the end.
    QGuiApplication::clipboard()->setText((FShownMsg + QStringLiteral("\r\n") + FInfo).trimmed());
}

void TMsgDlgForm::layoutPanels()
{
    const int w = width() - 2 * Border;
    int y = Border;
    pnlTop->setGeometry(Border, y, w, FTopHeight);
    pnlIcon->setGeometry(0, 0, IconPanelWidth, FTopHeight);
    imgIcon->setGeometry((IconPanelWidth - IconSize) / 2 + scale(5), (FTopHeight - IconSize) / 2,
                         IconSize, IconSize);
    int right = w;
    if (InfoMode()) {
        right -= InfoButtonsWidth;
        pnlInfoBtns->setGeometry(right, 0, InfoButtonsWidth, FTopHeight);
        btnOk->setGeometry(4, 8, InfoButtonsWidth - 8, 23);
        btnInfo->setGeometry(4, 35, InfoButtonsWidth - 8, 23);
    }
    pnlMsg->setGeometry(IconPanelWidth, 0, std::max(0, right - IconPanelWidth), FTopHeight);
    // A centred message gets a memo just as high as its text, placed in the middle: 40 in a panel
    // of 60 starts at y = 10.
    if (FCentred)
        memMsg->setGeometry(0, (FTopHeight - FMsgTextHeight) / 2, pnlMsg->width(), FMsgTextHeight);
    else
        memMsg->setGeometry(0, 0, pnlMsg->width(), FTopHeight);
    y += FTopHeight;

    if (ButtonRowVisible()) {
        pnlButtons->setGeometry(Border, y, w, FButtonsHeight);
        int x = (w - FRowWidth) / 2;
        // Goes by DlgButtons and not by FRow, whose map order is that of its keys. Each button in
        // FBtns must have been made by buildButtons, since the looked-up pointer is used
        // unchecked.
        for (TMsgDlgBtn b : DlgButtons(FBtns)) {
            QPushButton *button = FRow.value(b);
            button->move(x, (FButtonsHeight - button->height()) / 2);
            x += button->width() + scale(10);
        }
        y += FButtonsHeight;
    }
    if (FInfoShown) {
        // The details take whatever height is left, so making the dialog taller enlarges only
        // them.
        pnlInfo->setGeometry(Border, y, w, std::max(0, height() - Border - y));
        memInfo->setGeometry(0, 0, pnlInfo->width(), pnlInfo->height());
    }
}

bool TMsgDlgForm::eventFilter(QObject *watched, QEvent *event)
{
    // The form sees Ctrl+C before the memos, which would copy only their selection.
    if ((watched == memMsg || watched == memInfo) && isCopy(event)) {
        // Qt sends ShortcutOverride ahead of the key press. Accepting it makes the key arrive as
        // an ordinary press, and copying on the press alone does it once.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            CopyInfo();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TMsgDlgForm::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        CopyInfo();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMsgDlgForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutPanels();
}

void TMsgDlgForm::reject()
{
    // QDialog's own reject() would end with 0, which is none of the results that callers test for.
    done(mrCancel);
}
