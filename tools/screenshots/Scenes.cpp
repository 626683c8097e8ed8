#include "Scenes.h"

#include "Capture.h"
#include "params/UpdaterParams.h"
#include "ui/MsgDlgForm.h"
#include "ui/NErrorDlg.h"
#include "common/Log.h"
#include "ui/ProgForm.h"
#include "ui/QtUserInterface.h"
#include "ui/StatusForm.h"
#include "ui/StatusFormAdapter.h"
#include "updater/MainForm.h"

#include <QApplication>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QTimer>

#include <memory>

namespace {

constexpr int PaintTime = 300;          // ms for a shown window to settle
constexpr int MarqueeTime = 900;        // ms for the marquee to run into view

const QString ResourceList = QStringLiteral(
    "<RESOURCELIST CAPTION=\"Список ресурсов\"><RESOURCE>"
    "<RESOURCE NAME=\"INI\" CAPTION=\"Конфигурация подключения\" REQUIRED=\"0\"/>"
    "<RESOURCE NAME=\"UPDATER\" CAPTION=\"Обновление клиентской части\" REQUIRED=\"1\"/>"
    "<RESOURCE NAME=\"CLIENT\" CAPTION=\"Клиентское приложение\" REQUIRED=\"1\"/>"
    "<RESOURCE NAME=\"REPORTS\" CAPTION=\"Шаблоны отчётов\" REQUIRED=\"0\"/>"
    "<RESOURCE NAME=\"HELP\" CAPTION=\"Справочная система\" REQUIRED=\"0\"/>"
    "</RESOURCE></RESOURCELIST>");

const QString Details = QStringLiteral(
    "Операция: сохранение документа \"Смета расходов на 2027 год\"\n"
    "Сервер: appserver.budget.local:8080\n"
    "Код ошибки: 1205\n"
    "Документ заблокирован пользователем Петрова Е. А. с 09:41.\n"
    "Повторите сохранение после снятия блокировки.");

const QString ServerAnswer = QStringLiteral(
    "<ERROR code=\"1205\"><MESSAGE><![CDATA[Документ заблокирован другим пользователем]]></MESSAGE>"
    "<ALTERMSG><![CDATA[Документ \"Смета расходов на 2027 год\" заблокирован пользователем "
    "Петрова Е. А. с 09:41.]]></ALTERMSG>"
    "<IGNORE_PARAMS><IGNORE_PARAMS CODE=\"1205\" PARAM=\"LOCK\"/></IGNORE_PARAMS></ERROR>");

const QString ThreeErrors = QStringLiteral(
    "<RESPONSE><ERROR-LIST>"
    "<ERROR flags=\"0\"><MESSAGE>Не заполнен обязательный реквизит \"Код бюджетной классификации\" "
    "в строке 12.</MESSAGE></ERROR>"
    "<ERROR flags=\"1\"><MESSAGE>Сумма по статье 211 превышает лимит на 15 000,00 руб.\n"
    "Лимит: 1 200 000,00 руб.; запрошено: 1 215 000,00 руб.</MESSAGE></ERROR>"
    "<ERROR flags=\"0\"><MESSAGE>Период \"Декабрь 2026\" закрыт для изменений.</MESSAGE></ERROR>"
    "</ERROR-LIST></RESPONSE>");

bool shoot(QWidget *window, const QString &path, int settle = PaintTime)
{
    window->show();
    Settle(settle);
    const bool saved = SaveCapture(window, path);
    window->hide();
    return saved;
}

bool mainForm(const QString &path)
{
    TUpdaterParams::Init();
    UpdaterParams().Set_UpdateKind(ukShare);
    // Paths as long as a share's are: the fields show their head and tail.
    UpdaterParams().SetPath(QStringLiteral("/mnt/tarvo/distrib/budget-2027/client/release"));
    UpdaterParams().SetExPathes(QStringLiteral("/mnt/tarvo/distrib/budget-2027/client;/srv/tarvo/client"));
    UpdaterParams().SetResData(ResourceList);
    TMainForm form;
    // The administrator has picked the report templates as well.
    const QList<QListWidgetItem *> reports =
        form.lstList->findItems(QStringLiteral("Шаблоны отчётов"), Qt::MatchExactly);
    if (!reports.isEmpty())
        reports.first()->setCheckState(Qt::Checked);
    const bool saved = shoot(&form, path);
    TUpdaterParams::Free();
    return saved;
}

bool progressDownload(const QString &path)
{
    TProgForm form;
    form.SetCaption(QStringLiteral("Обновление файлов программы"));
    form.SetLabel(QStringLiteral("Процесс обновления.."));
    form.SetMax(12);
    form.Show();
    for (const char *file : {"MainController.exe", "Budget.bpl", "Reports.bpl", "Grid.ocx",
                             "Reports\\Шаблоны\\Исполнение бюджета по кодам классификации.frx"})
        form.SetStatus(QStringLiteral("Копируется файл: ") + QString::fromUtf8(file));
    return shoot(&form, path);
}

bool progressLargeFile(const QString &path)
{
    TProgForm form;
    form.SetCaption(QStringLiteral("Обновление файлов программы"));
    form.SetLabel(QStringLiteral("Процесс обновления.."));
    form.SetMax(3);
    form.Show();
    form.SetStatus(QStringLiteral("Копируется файл: MainController.exe"));
    form.SetLabel(QStringLiteral("Копируется файл: Data/Справочники бюджетной классификации.db"));
    form.SetFileBytes(129'372'160);
    return shoot(&form, path);
}

bool progressCommit(const QString &path)
{
    TProgForm form;
    form.SetCaption(QStringLiteral("Обновление файлов программы"));
    form.SetLabel(QStringLiteral("Процесс обновления.."));
    form.SetMax(2);
    form.Show();
    form.SetStatus(QStringLiteral("Копируется файл: MainController.exe"));
    form.SetStatus(QStringLiteral("Копируется файл: Data/Справочники бюджетной классификации.db"));
    form.SetLabel(QStringLiteral("Процесс обновления.."));
    form.SetBusy();
    return shoot(&form, path, MarqueeTime);
}

// The box of the program's message boxes, as the end of a manual update shows it.
bool messageBoxInformation(const QString &path)
{
    TQtUserInterface ui;
    bool saved = false;
    QTimer::singleShot(PaintTime, [&] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible()) {
                saved = SaveCapture(box, path);
                box->reject();
            }
    });
    ui.MessageBox(QStringLiteral("Процесс обновления завершен"), ApplicationTitle(), MB::ICONINFORMATION);
    return saved;
}

bool statusMarquee(const QString &path)
{
    TStatusFormAdapter status(3);
    status.SetInfo(QStringLiteral("Расчёт сводного бюджета по подведомственным учреждениям"));
    status.SetProgressMode(false);
    return shoot(status.Form(), path, MarqueeTime);
}

bool statusBar(const QString &path)
{
    TStatusFormAdapter status(3);
    status.SetInfo(QStringLiteral("Формирование отчёта \"Исполнение бюджета\""));
    status.SetProgressMode(true);
    status.SetMax(100);
    status.SetPosition(40);
    return shoot(status.Form(), path);
}

std::unique_ptr<TMsgDlgForm> errorMessage()
{
    auto dialog = std::make_unique<TMsgDlgForm>();
    dialog->SetDlgType(TMsgDlgType::mtError);
    dialog->SetDlgMessage(QStringLiteral("Не удалось сохранить документ"));
    dialog->SetInfo(Details);
    dialog->Init();
    return dialog;
}

bool messageFolded(const QString &path)
{
    return shoot(errorMessage().get(), path);
}

bool messageUnfolded(const QString &path)
{
    const auto dialog = errorMessage();
    dialog->ShowInfo();
    return shoot(dialog.get(), path);
}

bool errorFolded(const QString &path)
{
    TNErrorDlg dialog;
    dialog.Init(ServerAnswer, QStringLiteral("Документ заблокирован другим пользователем"),
                QStringLiteral("Документ \"Смета расходов на 2027 год\" заблокирован пользователем "
                               "Петрова Е. А. с 09:41."),
                true, true);
    return shoot(&dialog, path);
}

bool errorUnfolded(const QString &path)
{
    // A developer's machine: the server's answer has its page too.
    qputenv("developer", "1");
    TNErrorDlg dialog;
    dialog.Init(ServerAnswer, QStringLiteral("Документ заблокирован другим пользователем"),
                QStringLiteral("Документ \"Смета расходов на 2027 год\"\n"
                               "заблокирован пользователем Петрова Е. А. с 09:41.\n"
                               "Повторите операцию после снятия блокировки."),
                true, true);
    dialog.show();
    Settle(PaintTime);
    dialog.Unfold();
    const bool saved = shoot(&dialog, path);
    qunsetenv("developer");
    return saved;
}

bool errorList(const QString &path)
{
    TNErrorDlg dialog;
    dialog.Init(ThreeErrors, QStringLiteral("Документ не прошёл проверку"),
                QStringLiteral("Проверка документа \"Смета расходов на 2027 год\""), false, false);
    return shoot(&dialog, path);
}

} // namespace

const QList<TScene> &Scenes()
{
    static const QList<TScene> scenes = {
        {QStringLiteral("mainform"),
         QStringLiteral("the main form: shared folder chosen, components from the resource description"),
         mainForm},
        {QStringLiteral("progress-download"),
         QStringLiteral("the progress window while files are copied"), progressDownload},
        {QStringLiteral("progress-largefile"),
         QStringLiteral("the progress window while one large file is downloaded: its bytes so far"),
         progressLargeFile},
        {QStringLiteral("progress-commit"),
         QStringLiteral("the progress window during the commit: a bar without a position"), progressCommit},
        {QStringLiteral("msgbox-information"),
         QStringLiteral("the message box at the end of a manual update"), messageBoxInformation},
        {QStringLiteral("status-marquee"),
         QStringLiteral("the status window of a job without a work amount: running marquee"), statusMarquee},
        {QStringLiteral("status-bar"),
         QStringLiteral("the status window of a job at 40 of 100"), statusBar},
        {QStringLiteral("msgdlg-folded"),
         QStringLiteral("an error message with its details folded"), messageFolded},
        {QStringLiteral("msgdlg-unfolded"),
         QStringLiteral("the same message with its details unfolded"), messageUnfolded},
        {QStringLiteral("errordlg-folded"),
         QStringLiteral("the server error dialog for an ignorable error, folded"), errorFolded},
        {QStringLiteral("errordlg-unfolded"),
         QStringLiteral("the same dialog unfolded on a developer's machine"), errorUnfolded},
        {QStringLiteral("errordlg-errorlist"),
         QStringLiteral("the server error dialog with an ERROR-LIST of three errors"), errorList},
    };
    return scenes;
}
