// The server error dialog: buttons by ignorability, the error list from the
// response, the developer-only page, folding, the list's height, and line
// breaks written as a bare carriage return.
#include "UiTestHelpers.h"
#include "common/NError.h"
#include "ui/NErrorDlg.h"
#include "ui/NErrorListModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Three errors with flags 0, 1 and 2. The second holds a line break inside CDATA, which has to
// survive into the entry and the copied text.
const QString ThreeErrors = QStringLiteral(
    "<RESPONSE><ERROR-LIST>"
    "<ERROR flags=\"0\"><MESSAGE>Первая</MESSAGE></ERROR>"
    "<ERROR flags=\"1\"><MESSAGE><![CDATA[Вторая\nв две строки]]></MESSAGE></ERROR>"
    "<ERROR flags=\"2\"><MESSAGE>Третья</MESSAGE></ERROR>"
    "</ERROR-LIST></RESPONSE>");

// The message is fixed, so a test can tell an entry read from the response from one made out of
// the message. exInfo comes last here to have a default, whereas Init takes it third.
std::unique_ptr<TNErrorDlg> makeDialog(const QString &response, bool canIgnore, bool canIgnoreAll,
                                       const QString &exInfo = QString())
{
    auto dialog = std::make_unique<TNErrorDlg>();
    dialog->Init(response, QStringLiteral("Сообщение"), exInfo, canIgnore, canIgnoreAll);
    return dialog;
}

// Texts in the model's order, which is the order of the errors in the response.
QStringList entryTexts(const TNErrorDlg &dialog)
{
    QStringList texts;
    for (const TNErrorEntry &e : dialog.Model()->Entries())
        texts << e.Text;
    return texts;
}

} // namespace

TEST(NErrorDlg, ButtonsAndTitleFollowIgnorability)
{
    // canIgnoreAll counts only together with canIgnore: the first case has it set and still offers
    // nothing but OK.
    const struct {
        bool canIgnore, canIgnoreAll;
        QStringList buttons;
        const char *title;
    } cases[] = {
        {false, true, {QStringLiteral("<<"), QStringLiteral("OK")}, "Ошибки при выполнении операции."},
        {true, false, {QStringLiteral("<<"), QStringLiteral("Да"), QStringLiteral("Нет")},
         "Ошибки при выполнении операции. Игнорировать?"},
        {true, true, {QStringLiteral("<<"), QStringLiteral("Да"), QStringLiteral("Да для всех"), QStringLiteral("Нет")},
         "Ошибки при выполнении операции. Игнорировать?"},
    };
    for (const auto &c : cases) {
        const auto dialog = makeDialog(QString(), c.canIgnore, c.canIgnoreAll);
        QStringList expected = c.buttons;
        // Both lists are compared in sorted order, so the test checks which buttons are visible
        // and not how they are placed.
        expected.sort();
        EXPECT_EQ(VisibleButtons(dialog.get()), expected) << c.canIgnore << c.canIgnoreAll;
        EXPECT_EQ(dialog->Title(), QString::fromUtf8(c.title));
        // When the errors cannot be ignored the cancel button is the default; when they can, Enter
        // is not tied to refusing.
        EXPECT_EQ(dialog->CancelButton()->isDefault(), !c.canIgnore);
    }
}

// OK gives mrCancel, not mrOk: it is offered when nothing can be ignored, so the caller sees the
// same result as for a refusal. Only the two "Да" buttons let the operation go on, and Escape
// equals "Нет".
TEST(NErrorDlg, Results)
{
    const struct {
        bool canIgnore;
        const char *caption;
        int result;
    } cases[] = {{true, "Да", mrYes}, {true, "Да для всех", mrYesToAll}, {true, "Нет", mrCancel}, {false, "OK", mrCancel}};
    for (const auto &c : cases) {
        const auto dialog = makeDialog(QString(), c.canIgnore, true);
        ClickLater(QString::fromUtf8(c.caption));
        EXPECT_EQ(dialog->exec(), c.result) << c.caption;
    }
    const auto dialog = makeDialog(QString(), true, true);
    WithModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(dialog->exec(), mrCancel);
}

TEST(NErrorDlg, IgnoreAllFollowsTheErrorsIgnoreParameters)
{
    // The two errors differ in their ignore parameters: one has a single parameter, the other
    // none. Both are shown as ignorable, so only the parameters can decide whether "Да для всех"
    // appears.
    ENError withParams(QStringLiteral("с параметрами"), QString());
    withParams.AddIgnoreParam(QStringLiteral("17"), QString());
    const ENError without(QStringLiteral("без"), QString());
    for (const auto &[error, all] : {std::pair<const ENError *, bool>{&withParams, true}, {&without, false}}) {
        // Starts as the opposite of the expected value, so the check below fails if the callback
        // never reaches the dialog.
        bool yesToAll = !all;
        QString entry;
        // Arranged before ShowDlg, which blocks. The dialog exists only inside that call, so its
        // state is copied out to the locals here.
        WithModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QDialog *>(modal);
            if (auto *errorDialog = qobject_cast<TNErrorDlg *>(modal)) {
                yesToAll = errorDialog->YesToAllButton()->isVisible();
                // value(0) yields a default entry when the list is empty, so that case ends as a
                // failed comparison and not as an access out of range.
                entry = errorDialog->Model()->Entries().value(0).Text;
            }
            // Ends the modal window whatever its class; otherwise ShowDlg would go on waiting and
            // the test would hang.
            if (dialog)
                dialog->done(mrCancel);
        });
        EXPECT_EQ(TNErrorDlg::ShowDlg(*error, true), mrCancel);
        EXPECT_EQ(yesToAll, all);
        EXPECT_EQ(entry, error->Msg());
    }
}

TEST(NErrorDlg, ErrorListGivesOneEntryPerErrorWithItsIcon)
{
    const auto dialog = makeDialog(ThreeErrors, true, false);
    EXPECT_EQ(entryTexts(*dialog), (QStringList{QStringLiteral("Первая"), QStringLiteral("Вторая\nв две строки"),
                                                QStringLiteral("Третья")}));
    QList<int> images;
    // Reads the image through the model's role, the way a view asks for it. Flags 0, 1 and 2 give
    // images 0, 1 and 0, so the image depends on the lowest bit and is not the flags value itself.
    for (int row = 0; row < dialog->Model()->rowCount(); ++row)
        images << dialog->Model()->index(row).data(TNErrorListModel::ImageIndexRole).toInt();
    EXPECT_EQ(images, (QList<int>{0, 1, 0}));
    EXPECT_TRUE(dialog->ResponseEdit()->toPlainText().contains(QStringLiteral("ERROR-LIST")));
}

TEST(NErrorDlg, WithoutAnErrorListTheMessageIsTheOneEntry)
{
    // A text that is not XML, XML without a list and a list without errors all end the same way:
    // one entry with the message. Its flags come from canIgnore, 1 when ignorable and 0 when not,
    // as there is no attribute to read.
    const struct {
        const char *response;
        bool canIgnore;
        int flags;
    } cases[] = {
        {"TARVO-0042 не XML", false, 0},
        {"<RESPONSE><OTHER/></RESPONSE>", true, 1},
        {"<RESPONSE><ERROR-LIST/></RESPONSE>", false, 0},
        {"", true, 1},
    };
    for (const auto &c : cases) {
        const auto dialog = makeDialog(QString::fromUtf8(c.response), c.canIgnore, false);
        ASSERT_EQ(dialog->Model()->Entries().size(), 1) << c.response;
        EXPECT_EQ(dialog->Model()->Entries()[0].Text, QStringLiteral("Сообщение"));
        EXPECT_EQ(dialog->Model()->Entries()[0].Flags, c.flags);
    }
    EXPECT_EQ(makeDialog(QStringLiteral("TARVO-0042 не XML"), false, false)->ResponseEdit()->toPlainText(),
              QStringLiteral("TARVO-0042 не XML")) << "a text that is no XML is shown unchanged";
}

TEST(NErrorDlg, ServerAnswerPageOnlyForDevelopers)
{
    const struct {
        const char *developer;
        const char *response;
        const char *exInfo;
        bool details, answer;
    } cases[] = {
        {nullptr, "raw answer", "подробности", true, false},
        {"0", "raw answer", "", false, false},
        {"1", "raw answer", "", false, true},
        {"1", "", "подробности", true, false},
        {"1", "<R/>", "подробности", true, true},
    };
    for (const auto &c : cases) {
        // The variable is set before the dialog is built, so the dialog sees this case's value
        // from the start. Unset and "0" are separate cases with the same outcome: the server's
        // answer stays hidden even though there is one.
        if (c.developer)
            qputenv("developer", c.developer);
        else
            qunsetenv("developer");
        const auto dialog = makeDialog(QString::fromUtf8(c.response), false, false, QString::fromUtf8(c.exInfo));
        EXPECT_FALSE(dialog->PageShown(TNErrorDlg::tabError)) << "folded: no tab headers";
        dialog->Unfold();
        EXPECT_TRUE(dialog->PageShown(TNErrorDlg::tabError));
        EXPECT_EQ(dialog->PageShown(TNErrorDlg::tabDetails), c.details) << c.developer << c.response;
        EXPECT_EQ(dialog->PageShown(TNErrorDlg::tabResponse), c.answer) << c.developer << c.response;
        // Unfolding goes straight to the details if there are any and otherwise stays on the error
        // page. Folding always returns to the error page, the only one the folded dialog shows.
        EXPECT_EQ(dialog->Pages()->currentIndex(), c.details ? TNErrorDlg::tabDetails : TNErrorDlg::tabError);
        // The arrows run opposite to those of TMsgDlgForm: here ">>" stands on the open dialog and
        // "<<" on the folded one.
        EXPECT_EQ(dialog->DetailsButton()->text(), QStringLiteral(">>"));
        dialog->Fold();
        EXPECT_EQ(dialog->Pages()->currentIndex(), TNErrorDlg::tabError);
        EXPECT_EQ(dialog->DetailsButton()->text(), QStringLiteral("<<"));
    }
    // The environment belongs to the whole process, so the variable must not stay set for later
    // tests. The loop uses only EXPECT, so a failed check still gets here.
    qunsetenv("developer");
}

TEST(NErrorDlg, FoldingTwiceReturnsToEachStatesHeight)
{
    const auto dialog = makeDialog(ThreeErrors, true, true, QStringLiteral("подробности"));
    dialog->show();
    // The dialog starts folded, so 300 becomes the height to return to on folding.
    dialog->resize(dialog->width(), 300);
    dialog->ToggleDetails(); // unfold: the unfolded height starts at a third of the screen
    EXPECT_FALSE(dialog->Folded());
    // A resize while unfolded changes only the unfolded height. From here each toggle must swap
    // between 300 and 420, with neither value leaking into the other.
    dialog->resize(dialog->width(), 420);
    dialog->ToggleDetails();
    EXPECT_TRUE(dialog->Folded());
    EXPECT_EQ(dialog->height(), 300);
    dialog->ToggleDetails();
    EXPECT_EQ(dialog->height(), 420);
    dialog->ToggleDetails();
    EXPECT_EQ(dialog->height(), 300);
    EXPECT_EQ(dialog->FoldedHeight(), 300);
    EXPECT_EQ(dialog->UnfoldedHeight(), 420);
}

TEST(NErrorDlg, ShownItShrinksToTheHeightItsListNeeds)
{
    QString many = QStringLiteral("<R><ERROR-LIST>");
    // Each entry is long enough to wrap. arg(i) fills both places of %1, so the flags run from 0
    // to 11 along with the number in the text. The root and error elements have other names than
    // in ThreeErrors, yet the list is still found.
    for (int i = 0; i < 12; ++i)
        many += QStringLiteral("<E flags=\"%1\"><MESSAGE>Ошибка номер %1 с довольно длинным текстом, "
                               "который переносится на следующую строку списка</MESSAGE></E>").arg(i);
    many += QStringLiteral("</ERROR-LIST></R>");
    const auto dialog = makeDialog(many, false, false);
    // Deliberately taller than the list needs, so that the shrinking done on show can be seen.
    dialog->resize(dialog->width(), 580);
    dialog->show();
    EXPECT_LT(dialog->height(), 580);
    EXPECT_EQ(dialog->List()->height(), dialog->NeededListHeight());
    // 12 * 24 is 288 pixels, the height of twelve rows that are only as tall as their icon. A
    // needed height above it shows that the wrapped lines are counted.
    EXPECT_GT(dialog->NeededListHeight(), 12 * 24) << "wrapped entries are taller than their icon";

    // With one short entry the list needs so little that the window's own minimum height becomes
    // the limit.
    const auto single = makeDialog(QString(), false, false);
    single->resize(single->width(), 580);
    single->show();
    EXPECT_EQ(single->height(), single->minimumHeight()) << "down to its minimum size";
}

TEST(NErrorDlg, BareCarriageReturnIsALineBreakDrawnAndMeasured)
{
    // Does not use makeDialog, which fixes the message. The same size for every dialog makes row
    // heights and pictures comparable, and show is needed for the list to be laid out.
    const auto listOf = [](const QString &message) {
        auto dialog = std::make_unique<TNErrorDlg>();
        dialog->Init(QString(), message, QString(), false, false);
        dialog->resize(500, 300);
        dialog->show();
        return dialog;
    };
    // Takes both the height the row asks for and the pixels drawn, because measuring and painting
    // could treat a line break differently. Both are returned as values, so the dialog may be gone
    // afterwards.
    const auto picture = [](const TNErrorDlg &dialog) {
        QTreeView *list = dialog.List();
        return std::make_pair(list->sizeHintForRow(0), list->viewport()->grab().toImage());
    };
    const auto byLineFeed = picture(*listOf(QStringLiteral("Произошла серверная ошибка\nTARVO-0042\nДеление")));
    const auto oneLine = picture(*listOf(QStringLiteral("Произошла серверная ошибка TARVO-0042 Деление")));
    // Without this the comparisons below would prove nothing: if a line feed did not make the row
    // taller, a carriage return could be ignored and still match.
    ASSERT_GT(byLineFeed.first, oneLine.first) << "three lines are taller than one";
    // A bare CR and a CR LF must each give one line break. Counting CR LF as two would make the
    // row taller than the line feed version.
    for (const char *message : {"Произошла серверная ошибка\rTARVO-0042\rДеление",
                                "Произошла серверная ошибка\r\nTARVO-0042\r\nДеление"}) {
        const auto dialog = listOf(QString::fromUtf8(message));
        const auto shown = picture(*dialog);
        EXPECT_EQ(shown.first, byLineFeed.first) << message;
        EXPECT_TRUE(shown.second == byLineFeed.second) << message;
        EXPECT_EQ(dialog->Model()->Entries()[0].Text, QString::fromUtf8(message)) << "kept as it came";
    }
}

TEST(NErrorDlg, CopyAndSelectAll)
{
    const auto dialog = makeDialog(ThreeErrors, false, false, QStringLiteral("подробности"));
    dialog->show();
    QGuiApplication::clipboard()->clear();
    // The copy takes every entry and then the details, though nothing was selected and the details
    // are folded away. Two carriage returns separate the parts, while the line feed inside the
    // second entry stays as it is.
    QTest::keyClick(dialog->List(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Первая\r\rВторая\nв две строки\r\rТретья\r\rподробности"));

    // Opens the pages so that the details memo is on show before it gets the key.
    dialog->Unfold();
    QPlainTextEdit *memo = dialog->AltMsgEdit();
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    // The details are a single line, so selectedText can be compared directly; Qt would put a
    // paragraph separator in place of a line feed.
    EXPECT_EQ(memo->textCursor().selectedText(), QStringLiteral("подробности"));
}
