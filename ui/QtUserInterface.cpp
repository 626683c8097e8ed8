#include "ui/QtUserInterface.h"

#include "ui/DialogTexts.h"
#include "ui/MessageIcons.h"
#include "ui/MsgDlgForm.h"
#include "ui/NErrorDlg.h"
#include "ui/ProgForm.h"
#include "ui/ProgressState.h"
#include "ui/StatusFormAdapter.h"

#include "platform/AbortRequest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QThread>

namespace {

TMsgDlgType typeOfFlags(unsigned flags)
{
    switch (flags & MB::ICONMASK) {
    case MB::ICONERROR: return TMsgDlgType::mtError;
    case MB::ICONQUESTION: return TMsgDlgType::mtConfirmation;
    case MB::ICONWARNING: return TMsgDlgType::mtWarning;
    case MB::ICONINFORMATION: return TMsgDlgType::mtInformation;
    default: return TMsgDlgType::mtCustom;
    }
}

// The box's icon drawn at the screen's density (none for mtCustom).
void setIcon(QMessageBox &box, TMsgDlgType type)
{
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    const QIcon icon = MessageIcon(type);
    if (!icon.isNull())
        box.setIconPixmap(icon.pixmap(QSize(size, size), box.devicePixelRatioF()));
}

QList<int> messageBoxButtons(unsigned flags)
{
    switch (flags & MB::BUTTONMASK) {
    case MB::OKCANCEL: return {IDOK, IDCANCEL};
    case MB::ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB::YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB::YESNO: return {IDYES, IDNO};
    case MB::RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

QMessageBox::ButtonRole roleOfId(int id)
{
    switch (id) {
    case IDYES: return QMessageBox::YesRole;
    case IDNO: return QMessageBox::NoRole;
    case IDCANCEL:
    case IDABORT: return QMessageBox::RejectRole;
    default: return QMessageBox::AcceptRole;
    }
}

QMessageBox::ButtonRole roleOfButton(TMsgDlgBtn b)
{
    switch (b) {
    case mbYes:
    case mbYesToAll:
    case mbAll: return QMessageBox::YesRole;
    case mbNo:
    case mbNoToAll: return QMessageBox::NoRole;
    case mbCancel:
    case mbAbort:
    case mbClose: return QMessageBox::RejectRole;
    case mbHelp: return QMessageBox::HelpRole;
    default: return QMessageBox::AcceptRole;
    }
}

// Runs a modal window unless the abort request is pending; one that the
// request ended raises the silent abort rather than giving an answer.
template <typename F>
int modal(F &&run)
{
    platform::CheckAbort();
    const int result = run();
    platform::CheckAbort();
    return result;
}

// Runs the box; a box closed without a button gives the escape button's
// result, or cancel when it has none.
int run(QMessageBox &box, const QMap<QAbstractButton *, int> &results)
{
    platform::CheckAbort();
    box.exec();
    platform::CheckAbort();
    QAbstractButton *clicked = box.clickedButton();
    if (!clicked)
        clicked = box.escapeButton();
    return results.value(clicked, mrCancel);
}

} // namespace

int TQtUserInterface::MessageBox(const QString &text, const QString &caption, unsigned flags)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text);
    setIcon(box, typeOfFlags(flags));
    box.setTextFormat(Qt::PlainText); // texts come from servers and files: never markup
    QMap<QAbstractButton *, int> results;
    const QList<int> ids = messageBoxButtons(flags);
    for (int id : ids) {
        QPushButton *button = box.addButton(MessageBoxButtonCaption(id), roleOfId(id));
        results.insert(button, id);
        if (id == ids.first())
            box.setDefaultButton(button);
        // As on Windows: Escape means Cancel, or OK when that is the only button.
        if (id == IDCANCEL || ids.size() == 1)
            box.setEscapeButton(button);
    }
    return run(box, results);
}

int TQtUserInterface::MessageDialog(TMsgDlgType type, const QString &msg, const QString &info,
                                    TMsgDlgButtons buttons)
{
    return modal([&] { return TMsgDlgForm::ShowDlg(type, msg, info, buttons); });
}

int TQtUserInterface::StandardDialog(TMsgDlgType type, const QString &msg, TMsgDlgButtons buttons)
{
    if (buttons == 0)
        buttons = Btn(mbOK);
    QMessageBox box(QMessageBox::NoIcon, StandardDialogCaption(type), msg);
    setIcon(box, type);
    box.setTextFormat(Qt::PlainText);
    QMap<QAbstractButton *, int> results;
    QMap<TMsgDlgBtn, QPushButton *> byKind;
    for (TMsgDlgBtn b : DlgButtons(buttons)) {
        QPushButton *button = box.addButton(StandardButtonCaption(b), roleOfButton(b));
        results.insert(button, StandardButtonResult(b));
        byKind.insert(b, button);
    }
    QPushButton *def = byKind.value(mbOK, byKind.value(mbYes, byKind.first()));
    box.setDefaultButton(def);
    if (QPushButton *escape = byKind.value(mbCancel, byKind.value(mbNo, byKind.value(mbOK))))
        box.setEscapeButton(escape);
    return run(box, results);
}

int TQtUserInterface::ServerErrorDialog(const ServerErrorDialogData &data)
{
    return modal([&] { return TNErrorDlg::ShowDlg(data); });
}

std::unique_ptr<IProgressWindow> TQtUserInterface::CreateProgressWindow()
{
    // A window nobody sees would still be laid out and painted for every
    // file: only its state is kept.
    if (!PlatformShowsWindows())
        return std::make_unique<TProgressState>();
    return std::make_unique<TProgForm>();
}

std::shared_ptr<IStatusForm> TQtUserInterface::CreateStatusForm(int flags)
{
    return std::make_shared<TStatusFormAdapter>(flags);
}

void TQtUserInterface::ProcessMessages()
{
    QCoreApplication::processEvents();
    platform::CheckAbort();
}

void TQtUserInterface::SetBusyCursor(bool busy)
{
    if (busy) {
        if (FBusyDepth++ == 0)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (FBusyDepth > 0 && --FBusyDepth == 0) {
        QApplication::restoreOverrideCursor();
    }
}

bool PlatformShowsWindows()
{
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

void EndModalLoops()
{
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
    // exit(), not quit(): quit() does nothing unless the application's own
    // loop runs, and a box may be open before it ever does.
    QCoreApplication::exit(0);
}
