/*
 * Shows the errors of a server response in a dialog with three pages: the error list, the details
 * and the raw response. ShowDlg builds the dialog, Init parses the response into the list model
 * and picks the buttons, and exec returns the answer. The dialog starts folded, with the tab bar
 * hidden and only the list in view; Fold and Unfold switch between the two states and remember a
 * height for each. On its first show the folded window shrinks to fit its entries.
 */
#include "ui/NErrorDlg.h"

#include "common/Log.h"
#include "common/NError.h"
#include "ui/MessageIcons.h"
#include "ui/NErrorListModel.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int ImageSize = 24;

QRect screenArea(const QWidget *w)
{
    QScreen *scr = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return scr->availableGeometry();
}

// Entry height = max(icon height, wrapped text height + 6), the text wrapped
// at the room the icon leaves in the column.
int entryHeight(const QTreeView *view, const QString &text)
{
    // The room is the viewport less the icon and four margins: 400 wide with a margin of 3 leaves
    // 400 - 24 - 12 = 364 for the text. The lower bound of 1 keeps the width valid while the
    // viewport is still tiny.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int width = std::max(1, view->viewport()->width() - ImageSize - 4 * margin);
    // The huge height lets the text wrap to as many lines as it needs.
    const QRect r = view->fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20),
                                                     Qt::TextWordWrap, text);
    // One line of 16 gives max(24, 22) = 24, so the icon decides; three lines give 54.
    return std::max(ImageSize, r.height() + 6);
}

class TEntryDelegate : public QStyledItemDelegate {
public:
    explicit TEntryDelegate(QTreeView *view) : QStyledItemDelegate(view), FView(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Shares entryHeight with NeededListHeight, so the height the window shrinks to agrees
        // with the rows as the view lays them out.
        return QSize(option.rect.width(), entryHeight(FView, index.data(Qt::DisplayRole).toString()));
    }

private:
    QTreeView *FView;
};

QPlainTextEdit *newMemo(QWidget *parent)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

QWidget *newPage(QWidget *content)
{
    // Has no parent yet; the tab widget takes ownership when the page is added.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return page;
}

bool isKey(QEvent *event, QKeySequence::StandardKey key)
{
    return (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        && static_cast<QKeyEvent *>(event)->matches(key);
}

} // namespace

TNErrorDlg::TNErrorDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    auto *panTitle = new QWidget(this);
    panTitle->setFixedHeight(44);
    auto *title = new QHBoxLayout(panTitle);
    title->setContentsMargins(8, 4, 8, 4);
    title->setSpacing(8);
    imgIcon = new QLabel(panTitle);
    imgIcon->setFixedSize(32, 32);
    panTitleMsg = new QLabel(QStringLiteral("Ошибки при выполнении операции."), panTitle);
    QFont bold = panTitleMsg->font();
    bold.setBold(true);
    panTitleMsg->setFont(bold);
    panTitleMsg->setWordWrap(true); // the question may need a second line
    title->addWidget(imgIcon);
    title->addWidget(panTitleMsg, 1);

    pgsData = new QTabWidget(this);
    trvData = new QTreeView;
    FModel = new TNErrorListModel(trvData);
    trvData->setModel(FModel);
    trvData->setHeaderHidden(true);
    trvData->setRootIsDecorated(false);
    trvData->setItemsExpandable(false);
    trvData->setUniformRowHeights(false);
    trvData->setWordWrap(true);
    trvData->setTextElideMode(Qt::ElideNone);
    trvData->setIconSize(QSize(ImageSize, ImageSize));
    trvData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    trvData->header()->setStretchLastSection(true);
    trvData->setItemDelegate(new TEntryDelegate(trvData));
    // Resize events of the list's visible area go to the viewport, while key presses go to the
    // view itself, hence the two filters.
    trvData->viewport()->installEventFilter(this);
    edtAltMsg = newMemo(nullptr);
    edtResponse = newMemo(nullptr);
    // The form sees Ctrl+C before the list and the memos, which would copy
    // only their own selection.
    for (QWidget *w : std::initializer_list<QWidget *>{trvData, edtAltMsg, edtResponse})
        w->installEventFilter(this);
    pageError = newPage(trvData);
    pageDetails = newPage(edtAltMsg);
    pageResponse = newPage(edtResponse);
    pgsData->addTab(pageError, QStringLiteral("Ошибка"));
    pgsData->addTab(pageDetails, QStringLiteral("Подробно"));
    pgsData->addTab(pageResponse, QStringLiteral("Ответ сервера"));

    auto *panButons = new QWidget(this);
    panButons->setFixedHeight(35);
    auto *buttons = new QHBoxLayout(panButons);
    buttons->setContentsMargins(8, 4, 8, 6);
    btnDetails = new QPushButton(QStringLiteral("<<"), panButons);
    btnYes = new QPushButton(QStringLiteral("Да"), panButons);
    btnYesToAll = new QPushButton(QStringLiteral("Да для всех"), panButons);
    btnCancel = new QPushButton(QStringLiteral("Нет"), panButons);
    buttons->addWidget(btnDetails);
    buttons->addStretch(1);
    buttons->addWidget(btnYes);
    buttons->addWidget(btnYesToAll);
    buttons->addWidget(btnCancel);
    // Buttons in a QDialog are auto-default unless told otherwise, and the focused one would then
    // take Enter from the default that Init chooses.
    for (QPushButton *b : {btnDetails, btnYes, btnYesToAll, btnCancel})
        b->setAutoDefault(false);
    connect(btnDetails, &QPushButton::clicked, this, &TNErrorDlg::ToggleDetails);
    connect(btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(btnYesToAll, &QPushButton::clicked, this, [this] { done(mrYesToAll); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(6, 0, 6, 0);
    form->setSpacing(0);
    form->addWidget(panTitle);
    form->addWidget(pgsData, 1);
    form->addWidget(panButons);

    setMinimumSize(400, 240);
    // Only a starting size: a third of the work area each way, but no less than the minimum above.
    const QRect area = screenArea(this);
    resize(area.width() / 3, area.height() / 3);
    move(area.center() - rect().center());
}

void TNErrorDlg::Init(const QString &AResponseData, const QString &AMessage, const QString &AExInfo,
                      bool ACanIgnore, bool ACanIgnoreAll)
{
    FCanIgnore = ACanIgnore;
    setWindowTitle(ApplicationTitle());

    QString title = QStringLiteral("Ошибки при выполнении операции.");
    if (ACanIgnore)
        title += QStringLiteral(" Игнорировать?");
    panTitleMsg->setText(title);
    imgIcon->setPixmap(MessageIcon(ACanIgnore ? TMsgDlgType::mtConfirmation : TMsgDlgType::mtError)
                           .pixmap(QSize(32, 32), devicePixelRatioF()));

    // Without permission to ignore only the cancel button is left, captioned "OK" and default.
    // With it, "Да" is the default and "Нет" ends with mrCancel; "Да для всех" needs both flags.
    btnYes->setVisible(ACanIgnore);
    btnYesToAll->setVisible(ACanIgnore && ACanIgnoreAll);
    btnYes->setDefault(ACanIgnore);
    btnCancel->setText(ACanIgnore ? QStringLiteral("Нет") : QStringLiteral("OK"));
    btnCancel->setDefault(!ACanIgnore);

    QList<TNErrorEntry> entries;
    QString documentText;
    TNErrorListModel::ParseErrorList(AResponseData, entries, &documentText);
    // An "ERROR-LIST" without entries still shows the error itself.
    if (entries.isEmpty())
        entries.append({AMessage, ACanIgnore ? 1 : 0});
    // The model must be filled before the first show, when the window is fitted to its entries.
    FModel->SetEntries(entries);
    // A document is shown as its XML text, anything else as it came.
    edtResponse->setPlainText(documentText.isEmpty() ? AResponseData : documentText);
    edtAltMsg->setPlainText(AExInfo);

    // Fold stores the current height as the unfolded one, so the intended third of the screen has
    // to be set after it. FFoldedHeight is still 0 on a new dialog, so this first Fold does not
    // resize.
    Fold();
    FUnfoldedHeight = screenArea(this).height() / 3;
}

int TNErrorDlg::ShowDlg(const ENError &E, bool ACanIgnore)
{
    const TIgnoreParams *params = E.IgnoreParams();
    TNErrorDlg dialog;
    // "Да для всех" is offered only if the error names parameters to ignore; a null pointer counts
    // as none.
    dialog.Init(E.ResponseData(), E.Msg(), E.Info(), ACanIgnore, params && !params->isEmpty());
    return dialog.exec();
}

int TNErrorDlg::ShowDlg(const ServerErrorDialogData &AData)
{
    TNErrorDlg dialog;
    dialog.Init(AData.ResponseData, AData.Message, AData.ExInfo, AData.CanIgnore, AData.CanIgnoreAll);
    return dialog.exec();
}

QString TNErrorDlg::Title() const
{
    return panTitleMsg->text();
}

bool TNErrorDlg::Folded() const
{
    // The tab bar's own flag is the folded state, so there is no second copy to keep in step.
    // isHidden() also answers correctly before the window is shown, when isVisible() would be
    // false either way.
    return pgsData->tabBar()->isHidden();
}

bool TNErrorDlg::PageShown(TPage page) const
{
    // Tabs keep their visibility from the last Unfold, so the folded state has to be tested too.
    return !Folded() && pgsData->isTabVisible(page);
}

void TNErrorDlg::Fold()
{
    pgsData->tabBar()->hide();
    pgsData->setCurrentWidget(pageError);
    btnDetails->setText(QStringLiteral("<<"));
    // Each switch saves the height being left and restores the other, so a size the user has
    // dragged survives. Opened from 240 to 360 and dragged to 500, the window folds back to 240
    // and next opens at 500.
    FUnfoldedHeight = height();
    if (FFoldedHeight != 0)
        resize(width(), FFoldedHeight);
    centreVertically();
}

void TNErrorDlg::Unfold()
{
    const bool details = !edtAltMsg->toPlainText().isEmpty();
    // The raw response is offered only when the environment variable "developer" is "1" and there
    // is some text to show.
    const bool response = qEnvironmentVariable("developer") == QLatin1String("1")
                       && !edtResponse->toPlainText().isEmpty();
    pgsData->setTabVisible(tabDetails, details);
    pgsData->setTabVisible(tabResponse, response);
    pgsData->tabBar()->show();
    // Chosen after the tabs' visibility is set, so that the details page is already available when
    // it becomes current.
    pgsData->setCurrentWidget(details ? pageDetails : pageError);
    btnDetails->setText(QStringLiteral(">>"));
    // Must be read before the resize below, which overwrites the folded height.
    FFoldedHeight = height();
    resize(width(), FUnfoldedHeight);
    centreVertically();
    if (details)
        edtAltMsg->setFocus();
    else
        trvData->setFocus();
}

void TNErrorDlg::ToggleDetails()
{
    if (Folded())
        Unfold();
    else
        Fold();
}

void TNErrorDlg::centreVertically()
{
    const QRect area = screenArea(this);
    // Keeps x, so a window the user has moved sideways stays in its column.
    move(x(), area.center().y() - height() / 2);
}

int TNErrorDlg::NeededListHeight() const
{
    int sum = 0;
    for (const TNErrorEntry &entry : FModel->Entries())
        sum += entryHeight(trvData, entry.Text);
    // Entries of 24 and 54 need 78 + 6 = 84. The list asks for at least three text lines, 48 with
    // a font 16 high.
    return std::max(sum + 6, 3 * trvData->fontMetrics().height());
}

void TNErrorDlg::shrinkToList()
{
    const int spare = trvData->height() - NeededListHeight();
    // Only shrinks: a list that needs more room than it has keeps the window's size and scrolls.
    // The minimum height of 240 set in the constructor still holds.
    if (spare > 0)
        resize(width(), height() - spare);
}

void TNErrorDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Waits for the show because the list's real width and height, on which the wrapping and the
    // spare room depend, come from the layout. FShrunk limits it to one time, so a later show does
    // not undo the user's own size.
    if (!FShrunk && Folded()) {
        FShrunk = true;
        shrinkToList();
        centreVertically();
    }
}

void TNErrorDlg::CopyInfo()
{
    QStringList texts;
    for (const TNErrorEntry &entry : FModel->Entries())
        texts.append(entry.Text);
    // Entries are separated by two carriage returns, and the same pair comes before the details:
    // "A", "B" and details "C" give A, pair, B, pair, C. With no details the text ends in a pair.
    QGuiApplication::clipboard()->setText(texts.join(QStringLiteral("\r\r")) + QStringLiteral("\r\r")
                                          + edtAltMsg->toPlainText());
}

bool TNErrorDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == trvData->viewport()) {
        if (event->type() == QEvent::Resize)
            trvData->doItemsLayout(); // entries wrap anew at the new width
        // The event is passed on and not swallowed, since the viewport still needs it.
        return QDialog::eventFilter(watched, event);
    }
    if ((watched == trvData || watched == edtAltMsg || watched == edtResponse)
        && isKey(event, QKeySequence::Copy)) {
        // Accepting the ShortcutOverride that precedes the press keeps a shortcut from taking the
        // key; the copy itself waits for the press, so it happens once.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            CopyInfo();
        return true;
    }
    if (watched == edtAltMsg || watched == edtResponse) {
        if (isKey(event, QKeySequence::SelectAll)) {
            event->accept();
            // Selects in the memo that has the focus. The list is left out of this branch, which
            // also makes the cast right, as both memos are QPlainTextEdit.
            if (event->type() == QEvent::KeyPress)
                static_cast<QPlainTextEdit *>(watched)->selectAll();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TNErrorDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        // Reached when the focus is on something other than the list and the memos, such as a
        // button.
        CopyInfo();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TNErrorDlg::reject()
{
    // Escape and the close box thus give the same result as the cancel button, and not QDialog's
    // 0.
    done(mrCancel);
}
