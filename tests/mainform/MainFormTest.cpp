// The main form's fill from the parameters, its component list, the enabling
// rules of OK, the choice written back, and its layout.
#include "MainFormFixture.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace mainformtest;

namespace {

const QString OneOptional = Description({{"INI", "Конфигурация подключения", "0"}});

// A click on the button's indicator, where a user aims.
void clickRadio(QRadioButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

} // namespace

TEST_F(MainFormTest, ListShowsEveryResourceButTheUpdaterWithRequiredOnesLocked)
{
    Params(ukServer, QString(), QString(),
           Description({{"INI", "Конфигурация подключения", "0"},
                        {"UPDATER", "Обновление клиентской части", "1"},
                        {"CLIENT", "Клиентское приложение", "1"},
                        {"TRUE", "Не обязательный: true", "true"},
                        {"BLANK", "Не обязательный: пробел", " 1"},
                        {"REPORTS", "Шаблоны отчётов", "1"}}));
    TMainForm form;
    EXPECT_EQ(Captions(form), QStringList({QStringLiteral("Конфигурация подключения"), QStringLiteral("Клиентское приложение"),
                                           QStringLiteral("Не обязательный: true"), QStringLiteral("Не обязательный: пробел"),
                                           QStringLiteral("Шаблоны отчётов")}));
    EXPECT_EQ(form.CountChecked(), 2);
    for (int i = 0; i < form.lstList->count(); ++i) {
        const QListWidgetItem *item = form.lstList->item(i);
        const bool required = i == 1 || i == 4;
        EXPECT_EQ(item->checkState(), required ? Qt::Checked : Qt::Unchecked) << i;
        // Greyed and out of the user's reach, or free to toggle.
        EXPECT_EQ(bool(item->flags() & Qt::ItemIsEnabled), !required) << i;
        EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable) << i;
    }
    EXPECT_EQ(Ui->Calls().size(), 0u);
}

TEST_F(MainFormTest, OnlyTheUpdaterRequiredLeavesOkDisabledUntilAnEntryIsChecked)
{
    Params(ukServer, QString(), QString(),
           Description({{"INI", "Конфигурация подключения", "0"}, {"UPDATER", "Обновление клиентской части", "1"}}));
    TMainForm form;
    ASSERT_EQ(form.lstList->count(), 1);
    EXPECT_EQ(form.CountChecked(), 0);
    EXPECT_FALSE(form.btnOK->isEnabled());

    QListWidgetItem *ini = form.lstList->item(0);
    ini->setCheckState(Qt::Checked);
    EXPECT_EQ(form.CountChecked(), 1);
    EXPECT_TRUE(form.btnOK->isEnabled());
    EXPECT_TRUE(form.OkAction->isEnabled());
    ini->setCheckState(Qt::Unchecked);
    EXPECT_EQ(form.CountChecked(), 0);
    EXPECT_FALSE(form.btnOK->isEnabled());
    // A change that toggles nothing does not count.
    ini->setText(QStringLiteral("Конфигурация"));
    EXPECT_EQ(form.CountChecked(), 0);
}

TEST_F(MainFormTest, OkEnablingRules)
{
    const struct {
        int kind;
        const char *path, *exPathes;
        bool checked;
        bool ok;
    } cases[] = {
        {ukShare, "", "a;b", true, false},
        {ukShare, "\\\\srv\\client", "", true, true},
        {ukShare, "\\\\srv\\client", "", false, false},
        {ukServer, "", "", true, true},
        {ukServer, "", "", false, false},
        {ukExPathes, "\\\\srv\\client", "", true, false},
        {ukExPathes, "", "a;b", true, true},
        {ukAsServerSays, "\\\\srv\\client", "a;b", true, false}, // no button selected
        {ukNone, "\\\\srv\\client", "a;b", true, false},
        {7, "\\\\srv\\client", "a;b", true, false},
    };
    for (const auto &c : cases) {
        Params(c.kind, QString::fromUtf8(c.path), QString::fromUtf8(c.exPathes), OneOptional);
        TMainForm form;
        form.lstList->item(0)->setCheckState(c.checked ? Qt::Checked : Qt::Unchecked);
        const QString row = QStringLiteral("kind %1 path '%2' list '%3' checked %4")
                                .arg(c.kind).arg(QString::fromUtf8(c.path), QString::fromUtf8(c.exPathes))
                                .arg(c.checked);
        EXPECT_EQ(form.btnOK->isEnabled(), c.ok) << qPrintable(row);
        EXPECT_EQ(form.cmbShare->isChecked(), c.kind == ukShare) << qPrintable(row);
        EXPECT_EQ(form.cmbCORBA->isChecked(), c.kind == ukServer) << qPrintable(row);
        EXPECT_EQ(form.cmbExPathes->isChecked(), c.kind == ukExPathes) << qPrintable(row);
        EXPECT_EQ(form.edtPath->isEnabled(), c.kind == ukShare) << qPrintable(row);
        EXPECT_EQ(form.edtExPathes->isEnabled(), c.kind == ukExPathes) << qPrintable(row);
    }
}

TEST_F(MainFormTest, EnabledStatesFollowTheUsersChanges)
{
    Params(ukAsServerSays, QString(), QString(), Description({{"CLIENT", "Клиентское приложение", "1"}}));
    TMainForm form;
    form.show();
    EXPECT_FALSE(form.btnOK->isEnabled()) << "no kind chosen yet";

    clickRadio(form.cmbShare);
    ASSERT_TRUE(form.cmbShare->isChecked());
    EXPECT_TRUE(form.edtPath->isEnabled());
    EXPECT_FALSE(form.btnOK->isEnabled()) << "no path yet";
    QTest::keyClicks(form.edtPath, QStringLiteral("\\\\srv\\client"));
    EXPECT_TRUE(form.btnOK->isEnabled());

    clickRadio(form.cmbExPathes);
    EXPECT_FALSE(form.edtPath->isEnabled());
    EXPECT_TRUE(form.edtExPathes->isEnabled());
    EXPECT_FALSE(form.btnOK->isEnabled()) << "the list of paths is empty";

    clickRadio(form.cmbCORBA);
    EXPECT_FALSE(form.edtExPathes->isEnabled());
    EXPECT_TRUE(form.btnOK->isEnabled());
}

TEST_F(MainFormTest, BrokenDescriptionIsReportedAndTheFormOpensWithoutComponents)
{
    for (const QString &broken : {QStringLiteral("<RESOURCELIST><RESOURCE>"), QString()}) {
        Params(ukServer, QStringLiteral("\\\\srv\\client"), QString(), broken);
        Ui->ClearCalls();
        TMainForm form;
        ASSERT_EQ(Ui->Calls().size(), 1u) << qPrintable(broken);
        EXPECT_EQ(Ui->Calls()[0].Kind, TUiCall::MessageBox);
        EXPECT_EQ(Ui->Calls()[0].Flags & MB::ICONMASK, MB::ICONERROR);
        EXPECT_TRUE(Ui->Calls()[0].Text.startsWith(QStringLiteral("Error loading XML"))) << qPrintable(Ui->Calls()[0].Text);
        EXPECT_EQ(form.lstList->count(), 0);
        EXPECT_TRUE(form.cmbCORBA->isChecked());
        EXPECT_EQ(form.edtPath->text(), QStringLiteral("\\\\srv\\client"));
        EXPECT_FALSE(form.btnOK->isEnabled());
    }
}

TEST_F(MainFormTest, StoreSettingsWritesTheChosenKindAndPaths)
{
    const struct {
        QRadioButton *TMainForm::*button;
        int kind;
    } cases[] = {
        {&TMainForm::cmbShare, ukShare},
        {&TMainForm::cmbCORBA, ukServer},
        {&TMainForm::cmbExPathes, ukExPathes},
        {nullptr, ukNone},
    };
    for (const auto &c : cases) {
        Params(ukAsServerSays, QString(), QString(), OneOptional);
        TMainForm form;
        if (c.button)
            (form.*c.button)->setChecked(true);
        form.edtPath->setText(QStringLiteral("\\\\srv\\папка %1").arg(c.kind));
        form.edtExPathes->setText(QStringLiteral("a;b;%1").arg(c.kind));
        form.StoreSettings();

        TUpdaterParams::Init(); // read back from the registry
        EXPECT_EQ(UpdaterParams().Get_UpdateKind(), c.kind);
        EXPECT_EQ(UpdaterParams().Path(), QStringLiteral("\\\\srv\\папка %1").arg(c.kind));
        EXPECT_EQ(UpdaterParams().ExPathes(), QStringLiteral("a;b;%1").arg(c.kind));
    }
}

TEST_F(MainFormTest, SizesOfTheFormAndNothingCutOff)
{
    Params(ukShare, QStringLiteral("\\\\srv\\client"), QString(), Description({{"CLIENT", "Клиент", "1"}}));
    TMainForm form;
    form.show();
    EXPECT_EQ(form.size(), QSize(507, 206));
    EXPECT_EQ(form.grpType->size(), QSize(292, 168));
    EXPECT_EQ(form.grpList->size(), QSize(201, 168));
    EXPECT_EQ(form.btnOK->size(), QSize(78, 20));
    EXPECT_EQ(form.btnCancel->size(), QSize(79, 20));
    EXPECT_LT(form.btnOK->geometry().right(), form.btnCancel->geometry().left());
    EXPECT_TRUE(form.rect().contains(form.btnCancel->geometry()));
    EXPECT_FALSE(form.btnOK->geometry().intersects(form.grpType->geometry()));
    for (QWidget *w : std::initializer_list<QWidget *>{form.cmbShare, form.cmbCORBA, form.cmbExPathes})
        EXPECT_GE(w->width(), w->sizeHint().width()) << qPrintable(static_cast<QRadioButton *>(w)->text());
    for (QLabel *label : form.grpType->findChildren<QLabel *>())
        EXPECT_GE(label->width(), label->sizeHint().width()) << qPrintable(label->text());
}

TEST_F(MainFormTest, LongComponentCaptionsWidenTheListRatherThanBeingCut)
{
    Params(ukServer, QString(), QString(),
           Description({{"INI", "Конфигурация подключения к серверу приложения", "0"}, {"CLIENT", "Клиент", "1"}}));
    TMainForm form;
    form.show();
    EXPECT_GT(form.grpList->width(), 201);
    EXPECT_EQ(form.grpType->width(), 292);
    EXPECT_EQ(form.width(), 4 + 292 + 6 + form.grpList->width() + 4);
    EXPECT_GE(form.lstList->viewport()->width(), form.lstList->sizeHintForColumn(0));
}
