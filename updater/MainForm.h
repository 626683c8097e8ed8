#pragma once
// The interactive face of the updater: the administrator chooses where the
// client is updated from (shared folder, remote connection, extended list of
// folders), sees the client's components and starts an update. It is the
// application's main window: closing it ends the message loop and so the
// program. While it lives it is also how a lost server session closes the
// program (the session error handler closes it).
//
// The form reads and writes the updater parameters (UpdaterParams) and uses
// the program's server session (ServerSession); both must exist before the
// form is created.
#include <QDialog>

#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

class TMainForm : public QDialog {
    Q_OBJECT
public:
    // Builds the form and fills it (LoadSettings). A broken resource
    // description is reported in a message box; the form then opens with an
    // empty component list.
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // The program body after start-up: the whole update run; returns the
    // process exit code.
    static int Start();
    // The whole program: start-up, Start, clean-up.
    static int Main(int argc, char **argv);
    // Main's part once the log is ready: the locks, the recovery, start-up
    // and Start; the exit code.
    static int RunProgram();

    // The number of checked entries of the component list.
    int CountChecked() const { return FCountChecked; }

    // Fills the form from the updater parameters. Raises the XML helpers'
    // error for a description that does not parse, and ENError "Ошибка в
    // описании ресурсов" for one without a root element.
    void LoadSettings();
    // Writes the chosen kind (1, 2, 4, or 0 for none), Path and ExPathes.
    void StoreSettings();
    // OK: connect when needed, run the update, close the form on success.
    void OkActionExecute();
    // OK is enabled with at least one checked component and a complete
    // choice: a shared folder with its path, the remote connection, or the
    // extended list with its paths. Never while OK is being executed.
    void OkActionUpdate();
    void CancelActionExecute();
    // Enabled states of the path fields after the chosen kind, then OK's.
    // Runs on every change of the choice, the paths and the list.
    void aclPropertyUpdate();

    // The form's objects, for tests and the screenshot tool.
    QGroupBox *grpType = nullptr;
    QRadioButton *cmbShare = nullptr;
    QLabel *lblPath = nullptr;
    QLineEdit *edtPath = nullptr;
    QRadioButton *cmbCORBA = nullptr;
    QRadioButton *cmbExPathes = nullptr;
    QLabel *lblExPathes = nullptr;
    QLineEdit *edtExPathes = nullptr;
    QGroupBox *grpList = nullptr;
    QListWidget *lstList = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QAction *OkAction = nullptr;
    QAction *CancelAction = nullptr;

protected:
    // The update itself, RunUpdate(true); it reports its own outcome and
    // raises on failure. Tests replace it.
    virtual void RunInteractiveUpdate();

    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void reject() override;              // Escape and the close box

private:
    void FormCreate();
    void lstListClickCheck(QListWidgetItem *item);
    // Opens the session for "nobody" and loads the server's parameters;
    // false (after the message) when that fails.
    bool Connect();
    void fitToContents();
    void layoutForm();

    int FCountChecked = 0;
    int FTypeWidth = 0;
    bool FExecuting = false;
    std::function<void()> FPreviousCloseMainForm;
};
