/*
 * Checks ENError, which splits a marked text into message, information and parameters, decodes a
 * server's answer and carries a list of ignorable parameters. CreateFromServerResult() accepts an
 * ERROR document or plain text and keeps the raw answer in ResponseData() either way. The list is
 * filled by that decoding or by AddIgnoreParam(), and AssignIgnoreParams() turns it into child
 * elements of a task. Whether the list is absent or merely empty matters: an absent list adds
 * nothing, an empty one adds the error's own code.
 */
#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "support/TestPrint.h"

#include <gtest/gtest.h>
#include <random>

TEST(ENError, TextSplitsIntoMessageInformationAndParameters)
{
    // The text is cut at the information mark first, and the parameter mark counts only after it.
    // In "a<EXINFO>b<ALTERMSG>c" the earlier <EXINFO> therefore stays in the message and the
    // parameters are empty.
    struct Case {
        const char *text;
        const char *msg;
        const char *info;
        const char *params;
    } cases[] = {
        {"message<ALTERMSG>information<EXINFO>parameters", "message", "information", "parameters"},
        {"message<EXINFO>parameters", "message", "", "parameters"},
        {"message<ALTERMSG>information", "message", "information", ""},
        {"message", "message", "", ""},
        {"a<EXINFO>b<ALTERMSG>c", "a<EXINFO>b", "c", ""},
        // Without its own message the user message is the whole text.
        {"<ALTERMSG>information", "<ALTERMSG>information", "information", ""},
    };
    for (const Case &c : cases) {
        const ENError e(QString::fromUtf8(c.text), 5);
        EXPECT_EQ(e.Msg(), QString::fromUtf8(c.msg)) << c.text;
        EXPECT_EQ(e.Info(), QString::fromUtf8(c.info)) << c.text;
        EXPECT_EQ(e.AlterMsg(), QString::fromUtf8(c.info)) << c.text;
        EXPECT_EQ(e.Params(), QString::fromUtf8(c.params)) << c.text;
        // Message() keeps the raw text with its marks; Msg() is the part before them.
        EXPECT_EQ(e.Message(), QString::fromUtf8(c.text)) << c.text;
        EXPECT_EQ(e.Code(), 5);
        // An error built from text has no list at all, which is a different state from an empty
        // list.
        EXPECT_EQ(e.IgnoreParams(), nullptr);
    }
}

TEST(ENError, OtherConstructors)
{
    // A string as second argument is the information, not a code, and the code falls back to -1.
    const ENError plain(QStringLiteral("Нет файла"), QStringLiteral("подробности"));
    EXPECT_EQ(plain.Message(), QStringLiteral("Нет файла"));
    EXPECT_EQ(plain.Msg(), QStringLiteral("Нет файла"));
    EXPECT_EQ(plain.Info(), QStringLiteral("подробности"));
    EXPECT_EQ(plain.Code(), -1);
    EXPECT_EQ(plain.ClassName(), QStringLiteral("ENError"));

    // Here the parts are given separately: Message() returns the first argument and Msg() the
    // second, with no splitting.
    ENError full(QStringLiteral("source"), QStringLiteral("msg"), QStringLiteral("info"), 7);
    full.SetParams(QStringLiteral("p"));
    EXPECT_EQ(full.Message(), QStringLiteral("source"));
    EXPECT_EQ(full.Msg(), QStringLiteral("msg"));
    EXPECT_EQ(full.Params(), QStringLiteral("p"));
    EXPECT_EQ(full.Code(), 7);
}

TEST(ENError, OnlyEAbortMarksALostConnection)
{
    // The last value wraps to -2147467259, one above the accepted code, so the check must be for
    // one exact number and not for a range or a sign.
    for (int code : {-2147467260, -1, 0, 901, int(0x80004005)})
        EXPECT_EQ(ENError(QStringLiteral("x"), code).IsServerConnectionInvalid(), code == -2147467260) << code;
}

TEST(ENErrorFromServer, DecodesTheErrorDocument)
{
    // The list element and its entries share the tag name IGNORE_PARAMS, so decoding has to tell
    // them apart by nesting. The root's attribute is "code", the entries use "CODE".
    const QString document = QStringLiteral(
        "<ERROR code=\"17\"><MESSAGE><![CDATA[Ошибка]]></MESSAGE><ALTERMSG><![CDATA[Подробно]]></ALTERMSG>"
        "<PARAMS><![CDATA[p=1]]></PARAMS><IGNORE_PARAMS><IGNORE_PARAMS CODE=\"101\" PARAM=\"a\"/>"
        "<IGNORE_PARAMS CODE=\"102\"/></IGNORE_PARAMS></ERROR>");
    const ENError e = ENError::CreateFromServerResult(document);
    EXPECT_EQ(e.Code(), 17);
    EXPECT_EQ(e.Msg(), QStringLiteral("Ошибка"));
    EXPECT_EQ(e.Info(), QStringLiteral("Подробно"));
    EXPECT_EQ(e.Params(), QStringLiteral("p=1"));
    // The whole document serves as Message(), while the readable text is in Msg().
    EXPECT_EQ(e.Message(), document);
    EXPECT_EQ(e.ResponseData(), document);
    EXPECT_TRUE(e.Ignorable());
    ASSERT_NE(e.IgnoreParams(), nullptr);
    // The entry without PARAM is kept, with an empty string in its place, and the order of the
    // document is preserved.
    EXPECT_EQ(*e.IgnoreParams(), TIgnoreParams({{QStringLiteral("101"), QStringLiteral("a")}, {QStringLiteral("102"), QString()}}));
}

TEST(ENErrorFromServer, CodeIsMinusOneWhenAbsentZeroOrNoNumber)
{
    struct Case {
        const char *root;
        int code;
        // Set by the mere presence of IGNORE_PARAMS, even without entries, and independent of the
        // code.
        bool ignorable;
    } cases[] = {
        {"<ERROR/>", -1, false},
        {"<ERROR code=\"17\"/>", 17, false},
        {"<ERROR code=\"0\"/>", -1, false},
        {"<ERROR code=\"abc\"/>", -1, false},
        {"<ERROR code=\"-20001\"><IGNORE_PARAMS/></ERROR>", -20001, true},
    };
    for (const Case &c : cases) {
        const ENError e = ENError::CreateFromServerResult(QString::fromLatin1(c.root));
        EXPECT_EQ(e.Code(), c.code) << c.root;
        EXPECT_EQ(e.Ignorable(), c.ignorable) << c.root;
        // An error decoded from a document has a list even when nothing was in it. The check is
        // fatal because the pointer is used next.
        ASSERT_NE(e.IgnoreParams(), nullptr) << c.root;
        EXPECT_TRUE(e.IgnoreParams()->isEmpty()) << c.root;
    }
}

TEST(ENErrorFromServer, PlainTextBecomesAServerErrorWithTheCodeAfterThePrefix)
{
    // The number starts after the six characters "TARVO-" and here ends at the colon, which gives
    // 1234.
    const QString text = QStringLiteral("TARVO-1234: нет доступа");
    const ENError e = ENError::CreateFromServerResult(text);
    EXPECT_EQ(e.Code(), 1234);
    EXPECT_TRUE(e.Msg().startsWith(QStringLiteral("Произошла серверная ошибка ")));
    // The introduction ends in a bare carriage return, followed by the server's text unchanged.
    EXPECT_EQ(e.Msg(), QStringLiteral("Произошла серверная ошибка \r") + text);
    EXPECT_EQ(e.ResponseData(), text);
    EXPECT_FALSE(e.Ignorable());

    EXPECT_EQ(ENError::CreateFromServerResult(QStringLiteral("short")).Code(), -1);
    // Digits that run into letters give -1, not the 12 they start with.
    EXPECT_EQ(ENError::CreateFromServerResult(QStringLiteral("TARVO-12ab")).Code(), -1);
    const ENError split = ENError::CreateFromServerResult(QStringLiteral("TARVO-0042 a<ALTERMSG>b<EXINFO>c"));
    // Leading zeros are read as decimal; as octal, 0042 would be 34.
    EXPECT_EQ(split.Code(), 42);
    // The marks are split in plain answers too, and the introduction goes to the message part
    // alone.
    EXPECT_EQ(split.Msg(), QStringLiteral("Произошла серверная ошибка \rTARVO-0042 a"));
    EXPECT_EQ(split.Info(), QStringLiteral("b"));
    EXPECT_EQ(split.Params(), QStringLiteral("c"));
}

TEST(ENErrorFromServer, NeverFailsOnMalformedInput)
{
    const QString valid = QStringLiteral("<ERROR code=\"5\"><MESSAGE><![CDATA[m]]></MESSAGE><IGNORE_PARAMS>"
                                         "<IGNORE_PARAMS CODE=\"1\"/></IGNORE_PARAMS></ERROR>");
    // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
    std::mt19937 random(42);
    for (int i = 0; i < 3000; ++i) {
        QString input;
        // Even rounds use 0 to 63 random bytes, read as UTF-8 when the round divides by four and
        // as Latin-1 otherwise; odd rounds damage a valid document.
        if (i % 2 == 0) {
            QByteArray bytes(int(random() % 64), Qt::Uninitialized);
            for (char &b : bytes)
                b = char(random());
            input = i % 4 == 0 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
        } else {
            // Truncated and mutated copies of a valid document.
            input = valid.left(int(random() % (valid.size() + 1)));
            // An empty cut has no character to change, and the remainder by its size would divide
            // by zero. The new character lies below U+0500, which takes in both markup characters
            // and Cyrillic.
            if (!input.isEmpty())
                input[int(random() % input.size())] = QChar(char16_t(random() % 0x500));
        }
        EXPECT_NO_THROW({
            const ENError e = ENError::CreateFromServerResult(input);
            EXPECT_EQ(e.ResponseData(), input);
        });
    }
}

namespace {

// The children of a task as "name id=.. param=..", attributes in a fixed
// order (the DOM does not keep the order in which they were set).
QStringList childrenOf(const QDomElement &task)
{
    QStringList children;
    for (QDomElement e = task.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        QString text = e.tagName();
        // An attribute that is present but empty is shown as "param=", so it differs from an
        // absent one.
        for (const QString &name : {QStringLiteral("id"), QStringLiteral("param")})
            if (e.hasAttribute(name))
                text += QLatin1Char(' ') + name + QLatin1Char('=') + e.attribute(name);
        // Each attribute shown added one "=", so a larger attribute count means others are
        // present. This holds while tag names and values contain no "=" themselves.
        if (e.attributes().count() != int(text.count(QLatin1Char('='))))
            text += QStringLiteral(" +other attributes");
        children << text;
    }
    return children;
}

} // namespace

TEST(IgnoreParams, AssignAddsOneElementPerCodeOrTheErrorCode)
{
    // Entries without a code are skipped: codes 101, empty and 102 give two elements. If no entry
    // has a code, one element with the error's own code 17 is added. With codeOnly the parameter
    // is left out.
    struct Case {
        QList<TIgnoreParam> entries;
        bool codeOnly;
        QStringList children;
    } cases[] = {
        {{}, false, {QStringLiteral("first"), QStringLiteral("ignore_exception id=17")}},
        {{{QString(), QStringLiteral("p")}}, false, {QStringLiteral("first"), QStringLiteral("ignore_exception id=17")}},
        {{{QStringLiteral("101"), QStringLiteral("a")}, {QString(), QStringLiteral("x")}, {QStringLiteral("102"), QString()}},
         false,
         {QStringLiteral("first"), QStringLiteral("ignore_exception id=101 param=a"),
          QStringLiteral("ignore_exception id=102 param=")}},
        {{{QStringLiteral("101"), QStringLiteral("a")}}, true, {QStringLiteral("first"), QStringLiteral("ignore_exception id=101")}},
    };
    for (const Case &c : cases) {
        // Built from a document so that the error has a list from the start; one built from text
        // would add nothing for the row without entries.
        ENError e = ENError::CreateFromServerResult(QStringLiteral("<ERROR code=\"17\"/>"));
        for (const TIgnoreParam &p : c.entries)
            e.AddIgnoreParam(p.Code, p.Param);
        TXMLRoot task = NewXMLRoot(QStringLiteral("task"));
        // A child already in the task must stay first, which shows that the new elements are
        // appended.
        task.appendChild(task.ownerDocument().createElement(QStringLiteral("first")));
        e.AssignIgnoreParams(task, c.codeOnly);
        EXPECT_EQ(childrenOf(task), c.children) << c.entries.size() << c.codeOnly;
    }
}

TEST(IgnoreParams, NothingIsAddedWithoutAList)
{
    const ENError e(QStringLiteral("x"), 17);
    TXMLRoot task = NewXMLRoot(QStringLiteral("task"));
    // The code 17 is not used as a fallback here, because this error has no list.
    e.AssignIgnoreParams(task, false);
    EXPECT_FALSE(task.hasChildNodes());
}

TEST(IgnoreParams, CopiesOfTheErrorKeepTheirOwnList)
{
    ENError original(QStringLiteral("x"), 1);
    original.AddIgnoreParam(QStringLiteral("1"), QString());
    try {
        throw original;
    } catch (const ENError &caught) {
        // Throwing copies the original and this line copies the caught object, so three errors
        // exist. A list shared between them would make the sizes below 2 instead of 1.
        ENError copy = caught;
        copy.AddIgnoreParam(QStringLiteral("2"), QString());
        ASSERT_NE(copy.IgnoreParams(), nullptr);
        EXPECT_EQ(copy.IgnoreParams()->size(), 2);
        EXPECT_EQ(caught.IgnoreParams()->size(), 1);
    }
    EXPECT_EQ(original.IgnoreParams()->size(), 1);
}
