// TDlg and TMsgDlg as the core uses them: through the seam, scripted.
#include "common/NError.h"
#include "support/ScriptedUserInterface.h"
#include "ui/Dlgs.h"
#include "ui/MsgDlg.h"

#include <gtest/gtest.h>

TEST(TDlg, ConfirmMapsAnswersAndCancelAborts)
{
    // The static TDlg calls below take no interface argument. While this object lives, they reach
    // it instead of a real window, get their answers from it and are recorded by it.
    TScriptedUserInterface ui;
    // Answers are handed out in the order queued. mrYes and mrOk both come back as true, although
    // only Yes and No were offered, and mrNo as false.
    ui.Answers({mrYes, mrOk, mrNo});
    EXPECT_TRUE(TDlg::Confirm(QStringLiteral("Да?")));
    EXPECT_TRUE(TDlg::Confirm(QStringLiteral("Да?")));
    // The second argument adds a Cancel button. No still returns false here, and only mrCancel
    // turns into EAbort.
    EXPECT_FALSE(TDlg::Confirm(QStringLiteral("Да?"), true));
    ui.Answer(mrCancel);
    EXPECT_THROW(TDlg::Confirm(QStringLiteral("Да?"), true), EAbort);

    // Four records, so the call that ended in EAbort was recorded too: the dialog came first and
    // the throw followed its answer. ASSERT also stops the test before the indexing below if
    // records are missing.
    ASSERT_EQ(ui.Calls().size(), 4u);
    EXPECT_EQ(ui.Calls()[0].Kind, TUiCall::StandardDialog);
    EXPECT_EQ(ui.Calls()[0].DlgType, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(ui.Calls()[0].Buttons, Btn(mbYes) | Btn(mbNo));
    EXPECT_EQ(ui.Calls()[2].Buttons, Btn(mbYes) | Btn(mbNo) | Btn(mbCancel));
}

TEST(TDlg, NoticesAbortOnlyInAbortModeAndAfterTheDialog)
{
    TScriptedUserInterface ui;
    TDlg::Info(QStringLiteral("i"));
    // Nothing is queued, so the abort comes from the flag alone and not from an answer. Info
    // above, called without the flag, returns normally.
    EXPECT_THROW(TDlg::Warn(QStringLiteral("w"), true), EAbort);
    EXPECT_THROW(TDlg::Error(QStringLiteral("Файл %1 занят"), {QStringLiteral("a.dll")}, true), EAbort);

    // All three notices are recorded, which shows that the two throwing ones put up their dialog
    // before raising EAbort.
    ASSERT_EQ(ui.Calls().size(), 3u);
    const TMsgDlgType kinds[] = {TMsgDlgType::mtInformation, TMsgDlgType::mtWarning, TMsgDlgType::mtError};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ui.Calls()[i].DlgType, kinds[i]);
        EXPECT_EQ(ui.Calls()[i].Buttons, Btn(mbOK));
    }
    EXPECT_EQ(ui.Calls()[2].Text, QStringLiteral("Файл a.dll занят"));
}

TEST(TDlg, MsgBoxDefaultsButtonsByKind)
{
    TScriptedUserInterface ui;
    // No answers are queued in this test, so each of the four calls gets this default.
    ui.SetDefaultAnswer(mrYes);
    EXPECT_EQ(TDlg::MsgBox(QStringLiteral("?"), TMsgDlgType::mtConfirmation), mrYes);
    TDlg::MsgBox(QStringLiteral("!"), TMsgDlgType::mtWarning);
    // Buttons given explicitly replace the default of the kind: an information dialog called
    // without them would not offer Abort and Retry.
    TDlg::MsgBox(QStringLiteral("."), TMsgDlgType::mtInformation, Btn(mbAbort) | Btn(mbRetry));
    TDlg::YesNoCancel(QStringLiteral("%1?"), {42});
    ASSERT_EQ(ui.Calls().size(), 4u);
    EXPECT_EQ(ui.Calls()[0].Buttons, Btn(mbYes) | Btn(mbNo));
    EXPECT_EQ(ui.Calls()[1].Buttons, Btn(mbOK));
    EXPECT_EQ(ui.Calls()[2].Buttons, Btn(mbAbort) | Btn(mbRetry));
    EXPECT_EQ(ui.Calls()[3].Buttons, Btn(mbYes) | Btn(mbNo) | Btn(mbCancel));
    EXPECT_EQ(ui.Calls()[3].Text, QStringLiteral("42?"));
}

TEST(TDlg, FormatReplacesPlaceholdersInOnePass)
{
    // A two-digit number counts only if the list is that long: "%11" with eleven arguments gives
    // the eleventh, while "%10" with a single argument is read as %1 and a literal 0.
    const struct {
        const char *format;
        QVariantList args;
        const char *expected;
    } cases[] = {
        {"%1 из %2", {3, 7}, "3 из 7"},
        {"%2-%1", {QStringLiteral("a"), QStringLiteral("b")}, "b-a"},
        {"%1", {QStringLiteral("%2")}, "%2"},           // an argument is not expanded again
        {"100% и %3", {1}, "100% и %3"},                 // no argument: left as it is
        {"%10", {QStringLiteral("x")}, "x0"},            // %1 followed by a digit
        {"%11", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "11"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TDlg::Format(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;
}

TEST(TMsgDlg, ShowExceptionTakesTheTextsTheErrorCarries)
{
    // The line breaks inside the XML are bare line feeds, while the texts expected below have CR
    // LF, so the conversion is checked together with the parsing.
    const QString xml = QStringLiteral("<ERROR><MESSAGE>Сбой\nна сервере</MESSAGE><ALTERMSG>строка 1\nстрока 2</ALTERMSG></ERROR>");
    const struct {
        // The errors are held by base pointer, so ShowException gets an Exception reference and
        // has to find the details through the object's runtime type.
        std::shared_ptr<Exception> error;
        QString msg, info;
    } cases[] = {
        {std::make_shared<Exception>(QStringLiteral("простая")), QStringLiteral("простая"), QString()},
        {std::make_shared<ENError>(QStringLiteral("сообщение"), QStringLiteral("a\nb\r\nc")),
         QStringLiteral("сообщение"), QStringLiteral("a\r\nb\r\nc")},
        {std::make_shared<EOleSysError>(xml, -1), QStringLiteral("Сбой\r\nна сервере"),
         QStringLiteral("строка 1\r\nстрока 2")},
        {std::make_shared<EOleSysError>(QStringLiteral("не XML"), -1), QStringLiteral("не XML"), QString()},
    };
    TScriptedUserInterface ui;
    for (const auto &c : cases) {
        // Drops the record of the previous case, so that the count of one and index 0 refer to
        // this error.
        ui.ClearCalls();
        TMsgDlg::ShowException(*c.error);
        ASSERT_EQ(ui.Calls().size(), 1u);
        const TUiCall &call = ui.Calls()[0];
        EXPECT_EQ(call.Kind, TUiCall::MessageDialog);
        EXPECT_EQ(call.DlgType, TMsgDlgType::mtError);
        // No buttons are requested. TMsgDlgForm given an empty set for an error shows its own OK
        // and details buttons instead of a button row.
        EXPECT_EQ(call.Buttons, 0u);
        EXPECT_EQ(call.Text, c.msg);
        EXPECT_EQ(call.Info, c.info);
    }
}

TEST(ScriptedUserInterface, QueuedAnswersThenDefaultThenRecordsOutliveTheirWindows)
{
    TScriptedUserInterface ui;
    // One queue serves different kinds of dialog: the message box takes IDYES and the server error
    // dialog after it takes mrYesToAll. Once it is empty, the same two calls fall back to IDNO and
    // mrCancel.
    ui.Answers({IDYES, mrYesToAll});
    EXPECT_EQ(UI().MessageBox(QStringLiteral("t"), QStringLiteral("c"), MB::YESNO), IDYES);
    EXPECT_EQ(UI().ServerErrorDialog({}), mrYesToAll);
    EXPECT_EQ(UI().MessageBox(QStringLiteral("t"), QStringLiteral("c"), MB::YESNO), IDNO);
    EXPECT_EQ(UI().ServerErrorDialog({}), mrCancel);
    EXPECT_EQ(ui.CallCount(TUiCall::ServerErrorDialog), 2);

    {
        // The inner scope destroys the window before its record is read. With a maximum of 2 the
        // three statuses move the position to 1, then 2, then back to 0.
        auto progress = UI().CreateProgressWindow();
        progress->SetMax(2);
        for (int i = 0; i < 3; ++i)
            progress->SetStatus(QString::number(i));
    }
    // The record belongs to the scripted interface and not to the window, so it can still be read
    // after the window is gone.
    const TProgressRecord &record = *ui.ProgressWindows().at(0);
    EXPECT_TRUE(record.Destroyed);
    EXPECT_EQ(record.Statuses, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(record.Position, 0) << "past the maximum the bar starts again";

    // A modal answer is used up by one ShowModal. The second call finds none left and returns
    // mrClose.
    ui.ModalAnswer(mrCancel);
    const IStatusFormPtr status = UI().CreateStatusForm(1);
    EXPECT_EQ(status->ShowModal(), mrCancel);
    EXPECT_EQ(status->ShowModal(), mrClose);
}
