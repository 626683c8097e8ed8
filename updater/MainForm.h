#pragma once
// The interactive face of the updater: the administrator chooses where the
// client is updated from, sees its components and starts an update. It is
// the application's main window; closing it ends the program.
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QTimer;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);

    // The program body after start-up: the whole update run; returns the
    // process exit code.
    static int Start();
    // The whole program: start-up, Start, clean-up.
    static int Main(int argc, char **argv);

    int CountChecked() const { return FCountChecked; }
    bool OkEnabled() const;

    // Form state, for tests and the screenshot tool.
    QRadioButton *cmbShare = nullptr;
    QRadioButton *cmbCORBA = nullptr;
    QRadioButton *cmbExPathes = nullptr;
    QLineEdit *edtPath = nullptr;
    QLineEdit *edtExPathes = nullptr;
    QListWidget *lstList = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    void LoadSettings();
    void StoreSettings();
    void OkActionExecute();
    void CancelActionExecute();
    // The idle-time updates of enabled states.
    void aclPropertyUpdate();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void lstListClickCheck(QListWidgetItem *item);

    int FCountChecked = 0;
    QLabel *lblPath = nullptr;
    QLabel *lblExPathes = nullptr;
    QTimer *FIdle = nullptr;
};
