#include "updater/MainForm.h"

#include "common/Log.h"
#include "common/NError.h"
#include "common/XMLUtils.h"
#include "params/UpdaterParams.h"
#include "server/NServerHandlers.h"
#include "server/NServerMain.h"
#include "ui/PathEdit.h"
#include "ui/UserInterface.h"
#include "updater/UpdateRun.h"
#include "updater/engine/ServerParams.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// The form's client area and its parts; the type group keeps its width, the
// component group takes what the form gives it.
constexpr QSize ClientSize(507, 206);
constexpr QSize TypeGroup(292, 168);
constexpr int ListGroupWidth = 201;
constexpr int MaxListGroupWidth = 2 * ListGroupWidth;
constexpr QSize OkButton(78, 20);
constexpr QSize CancelButton(79, 20);
constexpr int Margin = 4;
constexpr int Gap = 6;
constexpr int ButtonsBand = ClientSize.height() - Margin - TypeGroup.height(); // under the groups
static_assert(Margin + TypeGroup.width() + Gap + ListGroupWidth + Margin == ClientSize.width());

// A label indented under its radio button's caption.
int indentOf(const QRadioButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    return button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, button)
         + button->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, button);
}

} // namespace

TMainForm::TMainForm(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Обновление клиентской части"));
    setSizeGripEnabled(false);

    grpType = new QGroupBox(QStringLiteral("Тип обновления"), this);
    cmbShare = new QRadioButton(QStringLiteral("Общая папка"), grpType);
    lblPath = new QLabel(QStringLiteral("Полный путь"), grpType);
    // Paths longer than the field lose their middle while not edited.
    edtPath = new TPathEdit(grpType);
    lblPath->setBuddy(edtPath);
    cmbCORBA = new QRadioButton(QStringLiteral("Удаленное соединение"), grpType);
    cmbExPathes = new QRadioButton(QStringLiteral("Расширенный список"), grpType);
    lblExPathes = new QLabel(QStringLiteral("Список путей"), grpType);
    edtExPathes = new TPathEdit(grpType);
    lblExPathes->setBuddy(edtExPathes);
    for (QLabel *label : {lblPath, lblExPathes})
        label->setTextFormat(Qt::PlainText);

    auto *typeLayout = new QGridLayout(grpType);
    typeLayout->setContentsMargins(8, 4, 8, 8);
    typeLayout->setVerticalSpacing(6);
    typeLayout->setHorizontalSpacing(6);
    typeLayout->setColumnMinimumWidth(0, indentOf(cmbShare));
    typeLayout->addWidget(cmbShare, 0, 0, 1, 3);
    typeLayout->addWidget(lblPath, 1, 1);
    typeLayout->addWidget(edtPath, 1, 2);
    typeLayout->addWidget(cmbCORBA, 2, 0, 1, 3);
    typeLayout->addWidget(cmbExPathes, 3, 0, 1, 3);
    typeLayout->addWidget(lblExPathes, 4, 1);
    typeLayout->addWidget(edtExPathes, 4, 2);
    typeLayout->setColumnStretch(2, 1);
    typeLayout->setRowStretch(5, 1);

    grpList = new QGroupBox(QStringLiteral("Компоненты"), this);
    lstList = new QListWidget(grpList);
    lstList->setUniformItemSizes(true);
    auto *listLayout = new QVBoxLayout(grpList);
    listLayout->setContentsMargins(6, 4, 6, 6);
    listLayout->addWidget(lstList);

    OkAction = new QAction(QStringLiteral("OK"), this);
    OkAction->setToolTip(QStringLiteral("Принять изменения"));
    OkAction->setStatusTip(OkAction->toolTip());
    CancelAction = new QAction(QStringLiteral("Отмена"), this);

    btnOK = new QPushButton(OkAction->text(), this);
    btnOK->setToolTip(OkAction->toolTip());
    btnOK->setDefault(true);
    btnCancel = new QPushButton(CancelAction->text(), this);
    // The buttons stand for their actions: they follow the actions' enabled
    // state and trigger them (a disabled action does nothing).
    connect(OkAction, &QAction::changed, btnOK, [this] { btnOK->setEnabled(OkAction->isEnabled()); });
    connect(CancelAction, &QAction::changed, btnCancel,
            [this] { btnCancel->setEnabled(CancelAction->isEnabled()); });
    connect(btnOK, &QPushButton::clicked, OkAction, &QAction::trigger);
    connect(btnCancel, &QPushButton::clicked, CancelAction, &QAction::trigger);
    connect(OkAction, &QAction::triggered, this, &TMainForm::OkActionExecute);
    connect(CancelAction, &QAction::triggered, this, &TMainForm::CancelActionExecute);

    // The enabled states follow every change that can affect them, which is
    // what an idle-time update would see.
    connect(lstList, &QListWidget::itemChanged, this, &TMainForm::lstListClickCheck);
    for (QRadioButton *b : {cmbShare, cmbCORBA, cmbExPathes})
        connect(b, &QRadioButton::toggled, this, &TMainForm::aclPropertyUpdate);
    for (QLineEdit *e : {edtPath, edtExPathes})
        connect(e, &QLineEdit::textChanged, this, &TMainForm::aclPropertyUpdate);

    // A lost session closes the program through its main form.
    QPointer<TMainForm> self(this);
    FPreviousCloseMainForm = TNServerDefaultHandlers::Instance().SetCloseMainForm([self] {
        if (self)
            self->close();
    });

    FormCreate();
}

TMainForm::~TMainForm()
{
    TNServerDefaultHandlers::Instance().SetCloseMainForm(std::move(FPreviousCloseMainForm));
}

void TMainForm::FormCreate()
{
    try {
        LoadSettings();
    } catch (const Exception &e) {
        // The form still opens, with its choice filled and no components.
        ShowMessageBox(e.Message(), MB::ICONERROR);
    }
    fitToContents();
    aclPropertyUpdate();
}

void TMainForm::fitToContents()
{
    // The sizes were made for a smaller font than most platforms' default:
    // the groups grow (and the form with them) rather than cut their texts.
    // Very long component captions are elided; their entries show the full
    // text as a tip.
    const QSize typeNeeds = grpType->minimumSizeHint();
    FTypeWidth = std::max(TypeGroup.width(), typeNeeds.width());
    const int groupHeight = std::max(TypeGroup.height(), typeNeeds.height());

    int listWidth = ListGroupWidth;
    if (lstList->count() > 0) {
        const int frame = 2 * lstList->frameWidth();
        const int rows = lstList->sizeHintForRow(0) * lstList->count();
        const int listTop = grpList->minimumSizeHint().height() - lstList->minimumSizeHint().height();
        const bool scrolls = rows + frame > groupHeight - listTop;
        // The group's own hint knows its style's frame and its layout's margins.
        lstList->setMinimumWidth(lstList->sizeHintForColumn(0) + frame
                                 + (scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0));
        listWidth = std::clamp(grpList->minimumSizeHint().width(), ListGroupWidth, MaxListGroupWidth);
        lstList->setMinimumWidth(0);
    }
    setFixedSize(Margin + FTypeWidth + Gap + listWidth + Margin, Margin + groupHeight + ButtonsBand);
    layoutForm();
}

void TMainForm::layoutForm()
{
    const int groupHeight = height() - Margin - ButtonsBand;
    grpType->setGeometry(Margin, Margin, FTypeWidth, groupHeight);
    const int listLeft = Margin + FTypeWidth + Gap;
    grpList->setGeometry(listLeft, Margin, std::max(0, width() - Margin - listLeft), groupHeight);

    const int buttonsTop = Margin + groupHeight + (ButtonsBand - CancelButton.height()) / 2;
    const int cancelLeft = width() - Margin - CancelButton.width();
    btnCancel->setGeometry(QRect(QPoint(cancelLeft, buttonsTop), CancelButton));
    btnOK->setGeometry(QRect(QPoint(cancelLeft - Gap - OkButton.width(), buttonsTop), OkButton));
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutForm();
}

void TMainForm::OkActionUpdate()
{
    bool enabled = false;
    if (!FExecuting && FCountChecked >= 1)
        enabled = (cmbShare->isChecked() && !edtPath->text().isEmpty()) || cmbCORBA->isChecked()
               || (cmbExPathes->isChecked() && !edtExPathes->text().isEmpty());
    OkAction->setEnabled(enabled);
}

void TMainForm::aclPropertyUpdate()
{
    const bool share = cmbShare->isChecked();
    const bool exPathes = cmbExPathes->isChecked();
    edtPath->setEnabled(share);
    lblPath->setEnabled(share);
    edtExPathes->setEnabled(exPathes);
    lblExPathes->setEnabled(exPathes);
    OkActionUpdate();
}

void TMainForm::LoadSettings()
{
    FCountChecked = 0;
    // A kind other than 1, 2 and 4 selects no button at all.
    for (QRadioButton *b : {cmbShare, cmbCORBA, cmbExPathes}) {
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
    }
    switch (UpdaterParams().UpdateKind()) {
    case ukShare: cmbShare->setChecked(true); break;
    case ukServer: cmbCORBA->setChecked(true); break;
    case ukExPathes: cmbExPathes->setChecked(true); break;
    default: break;
    }
    edtPath->setText(UpdaterParams().Path());
    edtExPathes->setText(UpdaterParams().ExPathes());
    // Paths are read from their start.
    edtPath->setCursorPosition(0);
    edtExPathes->setCursorPosition(0);

    const QSignalBlocker block(lstList);
    lstList->clear();
    const TXMLRoot root = LoadXMLElement(UpdaterParams().ResData(), true);
    if (root.isNull())
        LogAndRaise(ENError(QStringLiteral("Ошибка в описании ресурсов"), -1));
    const QDomElement container = FindChildElement(root, QStringLiteral("RESOURCE"));
    for (QDomElement entry = FindChildElement(container, QStringLiteral("RESOURCE")); !entry.isNull();
         entry = NextSiblingElement(entry)) {
        // The updater never updates itself, so it is no component to choose.
        if (entry.attribute(QStringLiteral("NAME")) == QLatin1String("UPDATER"))
            continue;
        auto *item = new QListWidgetItem(entry.attribute(QStringLiteral("CAPTION")), lstList);
        item->setToolTip(item->text());
        if (entry.attribute(QStringLiteral("REQUIRED")) == QLatin1String("1")) {
            item->setCheckState(Qt::Checked);
            // Greyed: a required component cannot be unchecked.
            item->setFlags(Qt::ItemIsUserCheckable);
            ++FCountChecked;
        } else {
            item->setCheckState(Qt::Unchecked);
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
    }
}

void TMainForm::StoreSettings()
{
    int kind = ukNone;
    if (cmbShare->isChecked())
        kind = ukShare;
    else if (cmbCORBA->isChecked())
        kind = ukServer;
    else if (cmbExPathes->isChecked())
        kind = ukExPathes;
    UpdaterParams().Set_UpdateKind(kind);
    UpdaterParams().SetPath(edtPath->text());
    UpdaterParams().SetExPathes(edtExPathes->text());
}

void TMainForm::lstListClickCheck(QListWidgetItem *)
{
    // Counted afresh rather than stepped, so that a change that does not
    // toggle the state (a new caption, say) cannot skew the count.
    int checked = 0;
    for (int i = 0; i < lstList->count(); ++i)
        if (lstList->item(i)->checkState() == Qt::Checked)
            ++checked;
    FCountChecked = checked;
    OkActionUpdate();
}

bool TMainForm::Connect()
{
    try {
        ServerSession().OpenNoBody();
        LoadParamsFromServer();
        return true;
    } catch (const Exception &e) {
        const QString head = UpdaterParams().ConnectionIni().isEmpty()
                                 ? QStringLiteral("Не удалось подключиться к серверу приложения. ")
                                 : QStringLiteral("Не удалось подключиться к серверу обновлений.");
        ShowMessageBox(head + QStringLiteral("\r\r") + ErrorText(e), MB::ICONERROR);
        return false;
    }
}

void TMainForm::RunInteractiveUpdate()
{
    RunUpdate(true);
}

void TMainForm::OkActionExecute()
{
    // The update pumps the event loop; a second OK must not start a second run.
    if (FExecuting)
        return;
    StoreSettings();
    FExecuting = true;
    OkAction->setEnabled(false);
    struct TRestore {
        TMainForm *Form;
        ~TRestore()
        {
            Form->FExecuting = false;
            Form->OkActionUpdate();
        }
    } restore{this};
    const TBusyCursor busy;

    if (cmbCORBA->isChecked() && !ServerSession().Active() && !Connect())
        return;
    try {
        RunInteractiveUpdate();
    } catch (const Exception &) {
        return; // shown by the update run; the form stays for another try
    } catch (const std::exception &e) {
        LogDiagnostic(QStringLiteral("Update failed: ") + QString::fromLocal8Bit(e.what()));
        return;
    }
    close();
}

void TMainForm::CancelActionExecute()
{
    setResult(mrCancel);
    close();
}

void TMainForm::reject()
{
    CancelAction->trigger();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Not QDialog's: that would reject(), which closes again.
    QWidget::closeEvent(event);
    // The main form's closing ends the message loop (and does nothing when
    // no loop runs).
    if (event->isAccepted())
        QCoreApplication::quit();
}
