// The unattended mode: every window answered at once and logged as one line,
// progress and status windows left to the wrapped interface. Attended, the
// same lines name the person's answer.
#include "support/LogLines.h"
#include "support/LogText.h"
#include "UiTestHelpers.h"
#include "common/Log.h"
#include "support/ScriptedUserInterface.h"
#include "ui/InstallUserInterface.h"
#include "ui/UnattendedUserInterface.h"

#include <gtest/gtest.h>

namespace {

// Checks two wrappers around one scripted interface. The unattended one answers message boxes and
// dialogs itself and logs a line for each, while the logged one passes the window on and logs the
// answer that comes back. The tests compare the returned code, the log line and the calls that
// reached the wrapped interface. The log is emptied before each fixture test, so lines can be
// counted and matched to calls by index. The tests at the end cover how the environment variable
// picks between the two modes.
class Unattended : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitLog();
        QFile::remove(LogFilePath());
    }
    QStringList logLines() const
    {
        return SplitLogLines(LogText());
    }

    TScriptedUserInterface inner;        // installed; the unattended one wraps it
    // Built from the scripted interface, so it must stay declared after it: members are
    // constructed in order of declaration and destroyed in reverse.
    TUnattendedUserInterface ui{inner};
};

// The logged text is matched against the end of a line, so whatever the log puts in front of it
// does not matter.
struct BoxCase {
    unsigned flags;
    int answer;
    const char *logged;
};

} // namespace

TEST_F(Unattended, MessageBoxesAreAnsweredAtOnceAndLogged)
{
    // The answer is the one that commits to least: No if there is one, even beside Cancel, then
    // Cancel, then Abort, and OK when it stands alone. The icon flag picks the word in the line,
    // "message" when there is none, and the number in brackets is the returned code.
    const BoxCase cases[] = {
        {MB::OK | MB::ICONERROR, IDOK, "Unattended error \"Заголовок\": текст -> OK (1)"},
        {MB::OK, IDOK, "Unattended message \"Заголовок\": текст -> OK (1)"},
        {MB::YESNO | MB::ICONQUESTION, IDNO, "Unattended confirmation \"Заголовок\": текст -> No (7)"},
        {MB::YESNOCANCEL | MB::ICONWARNING, IDNO, "Unattended warning \"Заголовок\": текст -> No (7)"},
        {MB::OKCANCEL | MB::ICONINFORMATION, IDCANCEL, "Unattended information \"Заголовок\": текст -> Cancel (2)"},
        {MB::RETRYCANCEL | MB::ICONERROR, IDCANCEL, "Unattended error \"Заголовок\": текст -> Cancel (2)"},
        {MB::ABORTRETRYIGNORE | MB::ICONERROR, IDABORT, "Unattended error \"Заголовок\": текст -> Abort (3)"},
    };
    for (const BoxCase &c : cases)
        EXPECT_EQ(ui.MessageBox(QStringLiteral("текст"), QStringLiteral("Заголовок"), c.flags), c.answer)
            << c.logged;

    const QStringList lines = logLines();
    // An assertion that stops the test, because the loop below uses the line's index to look up
    // its case.
    ASSERT_EQ(lines.size(), int(std::size(cases)));
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith(QString::fromUtf8(cases[i].logged))) << lines[i].toStdString();
    EXPECT_TRUE(inner.Calls().empty()) << "nothing may reach a window";
}

TEST_F(Unattended, DialogsAnswerNoToQuestionsAndDoNotIgnoreServerErrors)
{
    // The program's own dialog: its "No" and "Cancel" buttons both give 2.
    EXPECT_EQ(ui.MessageDialog(TMsgDlgType::mtConfirmation, QStringLiteral("Продолжить?"), QString(),
                               Btn(mbYes) | Btn(mbCancel)), mrCancel);
    EXPECT_EQ(ui.MessageDialog(TMsgDlgType::mtWarning, QStringLiteral("Внимание"), QString(), Btn(mbOK)), mrOk);
    // An empty button set is answered like a lone OK.
    EXPECT_EQ(ui.MessageDialog(TMsgDlgType::mtError, QStringLiteral("Сбой"), QStringLiteral("подробно"), 0), mrOk);
    // The standard dialog: No is mrNo, and Yes/No/Cancel is answered No, not Cancel.
    EXPECT_EQ(ui.StandardDialog(TMsgDlgType::mtConfirmation, QStringLiteral("Сессия уже открыта"),
                                Btn(mbYes) | Btn(mbNo) | Btn(mbCancel)), mrNo);
    // Neither No nor Cancel is offered, yet the answer is mrCancel: agreement is not given on the
    // person's behalf.
    EXPECT_EQ(ui.StandardDialog(TMsgDlgType::mtConfirmation, QStringLiteral("Все?"),
                                Btn(mbYes) | Btn(mbYesToAll)), mrCancel);
    ServerErrorDialogData error;
    error.Message = QStringLiteral("Ошибка сервера");
    // Even with both ways of ignoring allowed, the answer must be not to ignore.
    error.CanIgnore = error.CanIgnoreAll = true;
    EXPECT_EQ(ui.ServerErrorDialog(error), mrCancel);

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 6);
    // The program's own dialogs are logged under the application title, while the standard dialog
    // further down is logged under the caption of its type.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("confirmation \"Обновление клиентской части\": Продолжить? -> Cancel (2)")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("error \"Обновление клиентской части\": Сбой | details: подробно -> OK (1)")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("confirmation \"Подтверждение\": Сессия уже открыта -> No (7)")));
    // The code is 2, which reads as Cancel elsewhere; for a server error the line spells out what
    // the answer means.
    EXPECT_TRUE(lines[5].contains(QStringLiteral("server error \"Обновление клиентской части\": Ошибка сервера -> No (do not ignore) (2)")));
    EXPECT_TRUE(inner.Calls().empty());
}

TEST_F(Unattended, MultiLineTextStaysOnOneLogLine)
{
    // A CR LF pair counts as one break, the same as a lone LF, and each break is logged as a
    // backslash and an n. Three lines of text thus give two marks and one log line.
    ui.MessageBox(QStringLiteral("первая\r\nвторая\nтретья"), QStringLiteral("З"), MB::OK);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": первая\\nвторая\\nтретья -> OK (1)")));
}

TEST_F(Unattended, WindowsThatWaitForNobodyGoToTheWrappedInterface)
{
    EXPECT_FALSE(ui.CanAskUser());
    const IStatusFormPtr status = ui.CreateStatusForm(3);
    status->SetInfo(QStringLiteral("задача"));
    ASSERT_EQ(inner.StatusForms().size(), 1u);
    // The flags arrive unchanged, and the call made on the returned form is recorded by the
    // scripted one.
    EXPECT_EQ(inner.StatusForms()[0]->Flags, 3);
    EXPECT_EQ(inner.StatusForms()[0]->Calls, QStringList{QStringLiteral("SetInfo(задача)")});

    auto progress = ui.CreateProgressWindow();
    progress->SetStatus(QStringLiteral("шаг"));
    ui.ProcessMessages();
    ui.SetBusyCursor(true);
    ASSERT_EQ(inner.ProgressWindows().size(), 1u);
    EXPECT_EQ(inner.ProgressWindows()[0]->Statuses, QStringList{QStringLiteral("шаг")});
    EXPECT_EQ(inner.ProcessMessagesCount(), 1);
    EXPECT_EQ(inner.BusyCursorDepth(), 1);
}

TEST_F(Unattended, AttendedWindowsAreLoggedInTheSameFormWithThePersonsAnswer)
{
    TLoggedUserInterface attended{inner};
    // The answers are used up in order, one per window below.
    inner.Answers({IDRETRY, mrCancel, mrYesToAll, mrNo, 99});
    // A lone CR is a break too, so the two in a row are logged as two marks.
    EXPECT_EQ(attended.MessageBox(QStringLiteral("Не удалось подключиться\r\rпорт 1"), QStringLiteral("З"),
                                  MB::RETRYCANCEL | MB::ICONERROR), IDRETRY);
    // The program's own dialog: 2 is the "Нет" of No (first in order) or Escape without it.
    attended.MessageDialog(TMsgDlgType::mtConfirmation, QStringLiteral("Продолжить?"), QStringLiteral("и"),
                           Btn(mbYes) | Btn(mbNo));
    ServerErrorDialogData error;
    error.Message = QStringLiteral("Ошибка сервера");
    // Gets the scripted mrYesToAll, 14, which the log words as ignoring all such errors.
    attended.ServerErrorDialog(error);
    attended.StandardDialog(TMsgDlgType::mtWarning, QStringLiteral("Закрыть?"), Btn(mbYes) | Btn(mbNo));
    // The answer 99 belongs to no known button, so the log gives the number in place of a name.
    attended.StandardDialog(TMsgDlgType::mtWarning, QStringLiteral("Странно"), Btn(mbOK));

    const QStringList lines = logLines();
    const char *expected[] = {
        "Shown error \"З\": Не удалось подключиться\\n\\nпорт 1 -> Retry (4)",
        "Shown confirmation \"Обновление клиентской части\": Продолжить? | details: и -> No (2)",
        "Shown server error \"Обновление клиентской части\": Ошибка сервера -> Yes to all (ignore all) (14)",
        "Shown warning \"Предупреждение\": Закрыть? -> No (7)",
        "Shown warning \"Предупреждение\": Странно -> 99 (99)",
    };
    ASSERT_EQ(lines.size(), int(std::size(expected))) << lines.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith(QString::fromUtf8(expected[i]))) << lines[i].toStdString();
    EXPECT_EQ(inner.Calls().size(), 5u) << "every window reaches the person";
    EXPECT_TRUE(attended.CanAskUser());
}

TEST(InstallUserInterface, UnattendedOnlyWhenTheVariableIsOne)
{
    // This one is current before the loop starts, so it is what must come back after each pass.
    TScriptedUserInterface before;
    // Just the exact text "1" turns the mode on; an empty value, "0" and "yes" leave the program
    // attended.
    for (const char *value : {"", "0", "yes", "1"}) {
        qputenv("UPDATER_UNATTENDED", value);
        {
            // The returned object holds the installation: it must be kept while the interface is
            // in use, and its destruction at the end of the block restores the previous one.
            const auto installed = InstallDefaultUserInterface();
            EXPECT_EQ(installed->Unattended(), QByteArray(value) == "1") << value;
            EXPECT_EQ(UI().CanAskUser(), QByteArray(value) != "1") << value;
            EXPECT_NE(&UI(), &before);
        }
        EXPECT_EQ(&UI(), &before) << "the previous interface comes back";
    }
    // The environment belongs to the whole process, so the last value, "1", would otherwise reach
    // later tests.
    qunsetenv("UPDATER_UNATTENDED");
}

TEST_F(Unattended, TheInstalledAttendedInterfaceLogsTheClickedAnswer)
{
    qunsetenv("UPDATER_UNATTENDED");
    const auto installed = InstallDefaultUserInterface();
    // The attended interface opens a real window, so a real button has to be clicked; the
    // fixture's scripted interface is not asked here.
    ClickLater(QStringLiteral("Нет"));
    EXPECT_EQ(UI().MessageBox(QStringLiteral("Продолжить?"), QStringLiteral("З"), MB::YESNO | MB::ICONQUESTION), IDNO);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Shown confirmation \"З\": Продолжить? -> No (7)"))) << lines[0].toStdString();
}
