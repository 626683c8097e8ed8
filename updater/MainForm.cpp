#include "updater/MainForm.h"

#include "common/Log.h"
#include "common/NError.h"
#include "common/XMLUtils.h"
#include "params/UpdaterParams.h"
#include "server/NServerMain.h"
#include "ui/UserInterface.h"
#include "updater/UpdateRun.h"
#include "updater/engine/ServerParams.h"

#include <QDomDocument>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

TMainForm::TMainForm(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Обновление клиентской части"));
    setMinimumSize(422, 216);
    resize(507, 206);

    auto *grpType = new QGroupBox(QStringLiteral("Тип обновления"), this);
    cmbShare = new QRadioButton(QStringLiteral("Общая папка"), grpType);
    lblPath = new QLabel(QStringLiteral("Полный путь"), grpType);
    edtPath = new QLineEdit(grpType);
    lblPath->setBuddy(edtPath);
    cmbCORBA = new QRadioButton(QStringLiteral("Удаленное соединение"), grpType);
    cmbExPathes = new QRadioButton(QStringLiteral("Расширенный список"), grpType);
    lblExPathes = new QLabel(QStringLiteral("Список путей"), grpType);
    edtExPathes = new QLineEdit(grpType);
    lblExPathes->setBuddy(edtExPathes);
    auto *typeLayout = new QGridLayout(grpType);
    typeLayout->addWidget(cmbShare, 0, 0, 1, 2);
    typeLayout->addWidget(lblPath, 1, 0);
    typeLayout->addWidget(edtPath, 1, 1);
    typeLayout->addWidget(cmbCORBA, 2, 0, 1, 2);
    typeLayout->addWidget(cmbExPathes, 3, 0, 1, 2);
    typeLayout->addWidget(lblExPathes, 4, 0);
    typeLayout->addWidget(edtExPathes, 4, 1);
    grpType->setFixedWidth(292);

    auto *grpList = new QGroupBox(QStringLiteral("Компоненты"), this);
    lstList = new QListWidget(grpList);
    auto *listLayout = new QVBoxLayout(grpList);
    listLayout->addWidget(lstList);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setToolTip(QStringLiteral("Принять изменения"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);

    auto *top = new QHBoxLayout;
    top->addWidget(grpType);
    top->addWidget(grpList, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TMainForm::OkActionExecute);
    connect(btnCancel, &QPushButton::clicked, this, &TMainForm::CancelActionExecute);
    connect(lstList, &QListWidget::itemChanged, this, &TMainForm::lstListClickCheck);
    for (QRadioButton *b : {cmbShare, cmbCORBA, cmbExPathes})
        connect(b, &QRadioButton::toggled, this, &TMainForm::aclPropertyUpdate);
    for (QLineEdit *e : {edtPath, edtExPathes})
        connect(e, &QLineEdit::textChanged, this, &TMainForm::aclPropertyUpdate);

    try {
        LoadSettings();
    } catch (const Exception &e) {
        // The form still opens, with an empty component list.
        ShowMessageBox(e.Message(), MB::ICONERROR);
    }
    aclPropertyUpdate();
}

bool TMainForm::OkEnabled() const
{
    if (FCountChecked < 1)
        return false;
    return (cmbShare->isChecked() && !edtPath->text().isEmpty()) || cmbCORBA->isChecked()
           || (cmbExPathes->isChecked() && !edtExPathes->text().isEmpty());
}

void TMainForm::aclPropertyUpdate()
{
    edtPath->setEnabled(cmbShare->isChecked());
    lblPath->setEnabled(cmbShare->isChecked());
    edtExPathes->setEnabled(cmbExPathes->isChecked());
    lblExPathes->setEnabled(cmbExPathes->isChecked());
    btnOK->setEnabled(OkEnabled());
}

void TMainForm::LoadSettings()
{
    FCountChecked = 0;
    const int kind = UpdaterParams().Get_UpdateKind();
    // No button at all for kinds other than 1, 2 and 4.
    for (QRadioButton *b : {cmbShare, cmbCORBA, cmbExPathes})
        b->setAutoExclusive(false), b->setChecked(false), b->setAutoExclusive(true);
    if (kind == ukShare)
        cmbShare->setChecked(true);
    else if (kind == ukServer)
        cmbCORBA->setChecked(true);
    else if (kind == ukExPathes)
        cmbExPathes->setChecked(true);
    edtPath->setText(UpdaterParams().Path());
    edtExPathes->setText(UpdaterParams().ExPathes());
    const QSignalBlocker block(lstList);
    lstList->clear();

    QDomElement root = LoadXMLElement(UpdaterParams().ResData(), true);
    if (root.isNull()) {
        ENError error(QStringLiteral("Ошибка в описании ресурсов"), -1);
        LogError(error);
        throw error;
    }
    QDomElement container = FindChildElement(root, QStringLiteral("RESOURCE"));
    for (QDomElement entry = FindChildElement(container, QStringLiteral("RESOURCE")); !entry.isNull();
         entry = NextSiblingElement(entry)) {
        if (entry.attribute(QStringLiteral("NAME")) == QStringLiteral("UPDATER"))
            continue;
        auto *item = new QListWidgetItem(entry.attribute(QStringLiteral("CAPTION")), lstList);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
        if (entry.attribute(QStringLiteral("REQUIRED")) == QStringLiteral("1")) {
            item->setCheckState(Qt::Checked);
            item->setFlags(Qt::ItemIsUserCheckable); // greyed, cannot be unchecked
            ++FCountChecked;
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

void TMainForm::lstListClickCheck(QListWidgetItem *item)
{
    FCountChecked += item->checkState() == Qt::Checked ? 1 : -1;
    aclPropertyUpdate();
}

void TMainForm::OkActionExecute()
{
    StoreSettings();
    btnOK->setEnabled(false);
    TBusyCursor busy;
    struct Enable {
        TMainForm *form;
        ~Enable() { form->aclPropertyUpdate(); }
    } enable{this};

    if (cmbCORBA->isChecked() && !ServerSession().Active()) {
        try {
            ServerSession().OpenNoBody();
            LoadParamsFromServer();
        } catch (const Exception &e) {
            const QString head = UpdaterParams().ConnectionIni().isEmpty()
                                     ? QStringLiteral("Не удалось подключиться к серверу приложения. ")
                                     : QStringLiteral("Не удалось подключиться к серверу обновлений.");
            ShowMessageBox(head + QStringLiteral("\r\r") + e.Message(), MB::ICONERROR);
            return;
        }
    }
    try {
        RunUpdate(true);
    } catch (const Exception &) {
        return; // RunUpdate has shown the error; the form stays for another try
    }
    close();
}

void TMainForm::CancelActionExecute()
{
    close();
}

void TMainForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        CancelActionExecute();
        return;
    }
    QWidget::keyPressEvent(event);
}
