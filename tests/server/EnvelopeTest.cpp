// Request documents and the envelope: making tasks, the trust code and the
// attributes every request gets, recognising server errors in response
// texts, the error text of client-side failures, composite results, and the
// warnings and hints of a response.
#include "ServerFixture.h"

#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "server/NServerEnvelope.h"
#include "server/NServerExec.h"
#include "server/NServerJobs.h"
#include "server/NServerMain.h"
#include "server/NServerResponse.h"
#include "server/NServerResult.h"
#include "support/ErrorText.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestPrint.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace {

// Gives the lower-case hex digest of the UTF-8 bytes, so the tests can work out expected trust
// codes separately from TrustCode. The encoding matters as soon as an attribute holds Cyrillic
// text.
QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

TEST(TaskDocumentTest, ProcTypesMakeTheirRoots)
{
    TNServer server;
    INServerTaskPtr task;
    // Type 1 turns the name itself into the root tag, in upper case, and the last argument into
    // the action attribute.
    GetNServerTaskIntf(&server, 1, QStringLiteral("clientUpdate"), task, QStringLiteral("get_file"));
    EXPECT_EQ(task->GetXML(), QStringLiteral("<CLIENTUPDATE action=\"get_file\"/>"));
    EXPECT_EQ(task->GetServer(), &server);

    // Type 2 has a fixed root and keeps the name, with its case, in ref_name. The same task
    // variable is reused, so the call must replace the earlier document.
    GetNServerTaskIntf(&server, 2, QStringLiteral("Budgets"), task);
    EXPECT_EQ(task->GetXML(), QStringLiteral("<REFERENCE ref_name=\"Budgets\"/>"));
    // An attribute that was not set reads as a null variant, which callers can tell from an empty
    // string.
    EXPECT_TRUE(task->GetAttribute(QStringLiteral("action")).isNull());

    EXPECT_EQ(messageOf<Exception>([&] { GetNServerTaskIntf(&server, 3, QStringLiteral("x"), task); }),
              QStringLiteral("GetNServerTaskIntf: Invalid ProcType!"));
}

TEST(TaskDocumentTest, AttributesAndChildValuesAreText)
{
    TNServer server;
    const INServerTaskPtr task = server.GetNServerTaskIntf(1, QStringLiteral("PUBLIC"), QStringLiteral("x"));
    // Values are stored as text: the number reads back as 42 and the boolean as True with a
    // capital, the same spelling the value arrays use.
    task->SetAttribute(QStringLiteral("n"), 42);
    task->SetAttribute(QStringLiteral("b"), true);
    EXPECT_EQ(task->GetAttribute(QStringLiteral("n")).toString(), QStringLiteral("42"));
    EXPECT_EQ(task->GetAttribute(QStringLiteral("b")).toString(), QStringLiteral("True"));
    EXPECT_TRUE(task->GetChildValue(QStringLiteral("DATA")).isNull());
    task->SetChildValue(QStringLiteral("DATA"), QStringLiteral("a]]b<"));
    // A second call replaces the child's value. Appending instead would leave two DATA elements,
    // which the count at the end of the test rules out.
    task->SetChildValue(QStringLiteral("DATA"), QStringLiteral("второй"));
    EXPECT_EQ(task->GetChildValue(QStringLiteral("DATA")).toString(), QStringLiteral("второй"));
    EXPECT_EQ(task->GetDoc().elementsByTagName(QStringLiteral("DATA")).count(), 1);
}

TEST(EnvelopeTest, TrustCodeCoversTheNamedAttributesInOrder)
{
    TXMLRoot doc = NewXMLRoot(QStringLiteral("CLIENTUPDATE"));
    doc.setAttribute(QStringLiteral("action"), QStringLiteral("get_file"));
    // The digest covers the tag name followed directly by the attribute values, with no separators
    // or attribute names: CLIENTUPDATE and get_file give CLIENTUPDATEget_file.
    EXPECT_EQ(TrustCode(doc), md5(QStringLiteral("CLIENTUPDATEget_file")));

    // Other attributes take no part; the listed ones count in their order,
    // whatever the order they were set in.
    doc.setAttribute(QStringLiteral("ref_name"), QStringLiteral("Сметы"));
    doc.setAttribute(QStringLiteral("NAME"), QStringLiteral("ignored"));
    doc.setAttribute(QStringLiteral("VERSION"), QStringLiteral("2"));
    doc.setAttribute(QStringLiteral("ID"), QStringLiteral("7"));
    // The values follow as action, ID, VERSION, ref_name, the reverse of the order in which the
    // last three were set. NAME adds nothing.
    EXPECT_EQ(TrustCode(doc), md5(QStringLiteral("CLIENTUPDATEget_file72Сметы")));
}

TEST(EnvelopeTest, CompleteTaskDocAddsTimeoutTrustCodeAndZipResult)
{
    TXMLRoot doc = NewXMLRoot(QStringLiteral("REFTEST"));
    doc.setAttribute(QStringLiteral("action"), QStringLiteral("echo"));
    // A code left over from an earlier completion must be overwritten; the check below expects the
    // digest of the current contents.
    doc.setAttribute(QStringLiteral("TRUST_CODE"), QStringLiteral("stale"));
    // With true as the second argument no timeout is written; the last argument becomes zip_result
    // as 0 or 1.
    CompleteTaskDoc(doc, true, false);
    EXPECT_FALSE(doc.hasAttribute(QStringLiteral("timeout")));
    EXPECT_EQ(doc.attribute(QStringLiteral("TRUST_CODE")), md5(QStringLiteral("REFTESTecho")));
    EXPECT_EQ(doc.attribute(QStringLiteral("zip_result")), QStringLiteral("0"));
    // Completing the same document again is allowed: the timeout of 1000 is added and zip_result
    // changes from 0 to 1 in place.
    CompleteTaskDoc(doc, false, true);
    EXPECT_EQ(doc.attribute(QStringLiteral("timeout")), QStringLiteral("1000"));
    EXPECT_EQ(doc.attribute(QStringLiteral("zip_result")), QStringLiteral("1"));
}

// One response text with the error expected from it. When IsError is false the test stops after
// the null check, so the remaining fields of such a row are not compared.
struct ErrorTextCase {
    const char *Name;
    QString Text;
    bool IsError;
    QString SourceType;
    int Code;
    QString Message;
    QString ErrorData; // GetErrorData
};

void PrintTo(const ErrorTextCase &c, std::ostream *os)
{
    *os << c.Name;
}

class ServerErrorFromTextTest : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(ServerErrorFromTextTest, RecognisesEveryErrorForm)
{
    const ErrorTextCase &c = GetParam();
    const INServerErrorPtr error = ServerErrorFromText(c.Text);
    // Compares presence with the expectation before anything is dereferenced; the return below
    // then leaves only rows with a real error object.
    ASSERT_EQ(error != nullptr, c.IsError);
    if (!error)
        return;
    EXPECT_EQ(error->GetSourceType(), c.SourceType);
    EXPECT_EQ(error->GetCode(), c.Code);
    EXPECT_EQ(error->GetMessage(), c.Message);
    EXPECT_EQ(error->GetErrorData(), c.ErrorData);
    EXPECT_FALSE(error->GetHandled());
}

// The source type keeps the prefix with its punctuation. A missing code, or digits running into a
// letter as in 4x, gives -1, while 0042 gives 42. TARVO texts get a general sentence and a
// carriage return put before them, and error data is filled only for the error: form. A prefix
// counts only at the very start, so one leading space makes the text an ordinary result.
INSTANTIATE_TEST_SUITE_P(
    Forms, ServerErrorFromTextTest,
    ::testing::Values(
        ErrorTextCase{"error", "error:<ERROR code=\"17\"><MESSAGE><![CDATA[m]]></MESSAGE></ERROR>", true, "error:", 17, "m",
                      "<ERROR code=\"17\"><MESSAGE><![CDATA[m]]></MESSAGE></ERROR>"},
        ErrorTextCase{"exception", "exception:<ERROR><MESSAGE><![CDATA[x]]></MESSAGE></ERROR>", true, "exception:", -1, "x", ""},
        ErrorTextCase{"tarvo", "TARVO-0042: Сбой", true, "TARVO-", 42, "Произошла серверная ошибка\rTARVO-0042: Сбой", ""},
        ErrorTextCase{"tarvo_without_number", "TARVO-4x: Сбой", true, "TARVO-", -1, "Произошла серверная ошибка\rTARVO-4x: Сбой", ""},
        ErrorTextCase{"result", "<REFTEST/>", false, {}, 0, {}, {}},
        ErrorTextCase{"prefix_not_at_start", " error:", false, {}, 0, {}, {}},
        ErrorTextCase{"empty", "", false, {}, 0, {}, {}}));

TEST(ServerErrorTest, CreateFromXmlReadsEveryPart)
{
    const auto error = TNServerErrorIntf::CreateFromXML(QStringLiteral(
        "error:<ERROR code=\"5\"><MESSAGE><![CDATA[Сообщение]]></MESSAGE><ALTERMSG><![CDATA[Подробно]]></ALTERMSG>"
        "<PARAMS><![CDATA[p=1]]></PARAMS><IGNORE_PARAMS><IGNORE_PARAMS CODE=\"5\" PARAM=\"A\"/>"
        "<IGNORE_PARAMS CODE=\"\" PARAM=\"B\"/></IGNORE_PARAMS></ERROR>"));
    EXPECT_EQ(error->GetExInfo(), QStringLiteral("Подробно"));
    EXPECT_EQ(error->GetParams(), QStringLiteral("p=1"));
    // This error carries ignore entries and is ignorable; the bare ERROR element further down has
    // none and is not.
    EXPECT_TRUE(error->GetIgnorable());
    ASSERT_EQ(error->IgnoreParamCount(), 2);
    EXPECT_EQ(error->IgnoreParamCode(0), QStringLiteral("5"));
    // The entry with an empty CODE is still counted and keeps its index, so code walking the
    // entries has to expect empty codes.
    EXPECT_EQ(error->IgnoreParamParam(1), QStringLiteral("B"));

    // The exception carries both texts: Msg is the plain message, while Message is the ERROR
    // element as XML without the error: prefix.
    const ENError e = error->CreateException();
    EXPECT_EQ(e.Code(), 5);
    EXPECT_EQ(e.Msg(), QStringLiteral("Сообщение"));
    EXPECT_EQ(e.Info(), QStringLiteral("Подробно"));
    EXPECT_EQ(e.Params(), QStringLiteral("p=1"));
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("<ERROR code=\"5\">")));
    ASSERT_NE(e.IgnoreParams(), nullptr);
    EXPECT_EQ(e.IgnoreParams()->size(), 2);

    // An ERROR element without children or attributes is still a valid error, with code -1. Text
    // that is not XML after the prefix throws instead.
    const auto plain = TNServerErrorIntf::CreateFromXML(QStringLiteral("error:<ERROR/>"));
    EXPECT_FALSE(plain->GetIgnorable());
    EXPECT_FALSE(plain->HasIgnoreParams());
    EXPECT_EQ(plain->GetCode(), -1);
    EXPECT_THROW(TNServerErrorIntf::CreateFromXML(QStringLiteral("error:not xml")), Exception);
}

TEST(ServerErrorTest, RaiseFormsFollowTheHandledMark)
{
    const auto error = TNServerErrorIntf::CreateFromXML(QStringLiteral("error:<ERROR code=\"3\"/>"));
    EXPECT_THROW(error->RaiseOrAbort(), ENError);
    std::exception_ptr none;
    // With the error not yet handled and no exception pending, the call does nothing, so it can be
    // made unconditionally.
    EXPECT_NO_THROW(error->RaiseObjectIfNotHandled(none));
    std::exception_ptr own = std::make_exception_ptr(EConvertError(QStringLiteral("own")));
    // A pending exception is rethrown with its own type and is not replaced by the server error.
    EXPECT_THROW(error->RaiseObjectIfNotHandled(own), EConvertError);
    error->SetHandled(true);
    // Once marked handled, the error raises EAbort instead of ENError, ending the operation
    // without reporting the same error again.
    EXPECT_THROW(error->RaiseOrAbort(), EAbort);
    EXPECT_THROW(error->RaiseObjectIfNotHandled(own), EAbort);
    // The pointer is taken by reference and is empty after the calls, so the caller does not keep
    // an exception that was already raised.
    EXPECT_FALSE(own);
}

struct AssignCase {
    const char *IgnoreParams; // IGNORE_PARAMS entries
    bool CodeOnly;
    QStringList Added;        // "id/param" of each ignore_exception ("-" without param)
};

// Rows three and four expect the same single entry, 12/-, so the code_only suffix is what tells
// them apart in the output.
void PrintTo(const AssignCase &c, std::ostream *os)
{
    *os << CaseName(c.Added.join(QLatin1Char('_'))) << (c.CodeOnly ? "_code_only" : "");
}

class AssignIgnoreParamsTest : public ::testing::TestWithParam<AssignCase> {};

TEST_P(AssignIgnoreParamsTest, AppendsIgnoreElementsToTheRequest)
{
    TNServer server;
    TXMLRoot doc = NewXMLRoot(QStringLiteral("REFTEST"));
    // The test goes on reading doc after handing it over, which relies on the job holding the same
    // DOM tree and not a copy.
    const auto job = std::make_shared<TNServerJob>(&server, doc, 1);
    const auto error = TNServerErrorIntf::CreateFromXML(
        QStringLiteral("error:<ERROR code=\"12\"><IGNORE_PARAMS>%1</IGNORE_PARAMS></ERROR>")
            .arg(QLatin1String(GetParam().IgnoreParams)));
    error->AssignIgnoreParams(job, GetParam().CodeOnly);
    QStringList added;
    for (const QDomElement &e : ChildElements(doc)) {
        EXPECT_EQ(e.tagName(), QStringLiteral("ignore_exception"));
        // The default of "-" separates a missing param from an empty one: "6/" has an empty param
        // attribute, "5/-" has none.
        added << e.attribute(QStringLiteral("id")) + QLatin1Char('/') + e.attribute(QStringLiteral("param"), QStringLiteral("-"));
    }
    EXPECT_EQ(added, GetParam().Added);
}

// Entries with a code produce one element each; in the first row B has no code and is skipped. If
// no entry has a code, or there are no entries, the error's own code 12 is used without a param.
// CodeOnly drops the param, so 5/A becomes 5/-.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssignIgnoreParamsTest,
    ::testing::Values(
        AssignCase{"<IGNORE_PARAMS CODE=\"5\" PARAM=\"A\"/><IGNORE_PARAMS CODE=\"\" PARAM=\"B\"/>"
                   "<IGNORE_PARAMS CODE=\"6\" PARAM=\"\"/>",
                   false, {"5/A", "6/"}},
        AssignCase{"<IGNORE_PARAMS CODE=\"5\" PARAM=\"A\"/>", true, {"5/-"}},
        AssignCase{"<IGNORE_PARAMS CODE=\"\" PARAM=\"B\"/>", false, {"12/-"}},
        AssignCase{"", true, {"12/-"}}));

TEST(JobErrorTextTest, DescribesClientSideFailures)
{
    // ENError and EOleSysError put their code into the attribute; an exception without one gets no
    // code attribute at all, which reads back as -1.
    EXPECT_EQ(JobErrorText(ENError(QStringLiteral("нет связи"), -2147467260)),
              QStringLiteral("exception:<ERROR code=\"-2147467260\"><MESSAGE><![CDATA[нет связи]]></MESSAGE></ERROR>"));
    EXPECT_EQ(JobErrorText(EOleSysError(QStringLiteral("com"), 5)),
              QStringLiteral("exception:<ERROR code=\"5\"><MESSAGE><![CDATA[com]]></MESSAGE></ERROR>"));
    EXPECT_EQ(JobErrorText(EConvertError(QStringLiteral("plain"))),
              QStringLiteral("exception:<ERROR><MESSAGE><![CDATA[plain]]></MESSAGE></ERROR>"));
    // A message that already has a server error form passes through unwrapped, so its number can
    // still be recognised.
    EXPECT_EQ(JobErrorText(Exception(QStringLiteral("TARVO-0001: as is"))), QStringLiteral("TARVO-0001: as is"));
    EXPECT_EQ(JobErrorText(std::make_exception_ptr(std::runtime_error("std"))),
              QStringLiteral("exception:<ERROR><MESSAGE><![CDATA[std]]></MESSAGE></ERROR>"));
    // The text is read back as the same error.
    const INServerErrorPtr back = ServerErrorFromText(JobErrorText(ENError(QStringLiteral("m"), 77)));
    // Must abort on null, since the next lines dereference the result.
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetCode(), 77);
    EXPECT_EQ(back->GetMessage(), QStringLiteral("m"));
    // A message quoting XML with a CDATA end still reads back whole.
    const QString quoted = QStringLiteral("XML format error: <A><![CDATA[x]]></A>]]>");
    // The quoted text contains the sequence that closes a CDATA section. Written unchanged it
    // would end the message early, so the writer has to split it and the parser joins the pieces
    // again.
    const INServerErrorPtr quotedBack = ServerErrorFromText(JobErrorText(Exception(quoted)));
    ASSERT_NE(quotedBack, nullptr);
    EXPECT_EQ(quotedBack->GetMessage(), quoted);
}

TEST(CompositeTaskTest, FirstFailedSubResultGivesTheErrorAndCompletedOnesAreRemoved)
{
    TNServer server;
    const TXMLRoot request = LoadXMLRoot(QStringLiteral(
        "<TASK><A action=\"1\"/>note<ignore_exception id=\"1\"/><B action=\"2\"/><C action=\"3\"/></TASK>"));
    const auto job = std::make_shared<TNServerJob>(&server, request, 1);
    // The errStr of B holds a whole ERROR document as CDATA, so the inner closing sequence is
    // split over two sections. C has failed as well but comes later and has no text, so the error
    // expected is that of B.
    job->SetResultData(QStringLiteral(
        "<TASK><A completed=\"true\"/><ignore_exception/><B completed=\"false\"><errStr><![CDATA[<ERROR code=\"4\">"
        "<MESSAGE><![CDATA[b]]]]><![CDATA[></MESSAGE></ERROR>]]></errStr></B><C completed=\"false\"/></TASK>"));
    // Besides returning the error, this call edits the job's request, which shares its tree with
    // the local variable.
    const INServerErrorPtr error = GetTaskError(job);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetCode(), 4);
    EXPECT_EQ(error->GetMessage(), QStringLiteral("b"));
    // Only A is gone: a repeated request would carry just the unfinished parts. The text node and
    // the ignore_exception element are not sub-requests and stay.
    EXPECT_EQ(ElementXML(request),
              QStringLiteral("<TASK>note<ignore_exception id=\"1\"/><B action=\"2\"/><C action=\"3\"/></TASK>"));
    // A failed part leaves the composite result in place, since it also holds the parts that
    // succeeded; an error text for the whole task, tested last, clears it.
    EXPECT_TRUE(job->GetResultData().startsWith(QStringLiteral("<TASK><A completed=\"true\"/>")));

    // All completed: no error, every sub-request removed.
    job->SetResultData(QStringLiteral("<TASK><B completed=\"true\"/><C completed=\"true\"/></TASK>"));
    EXPECT_EQ(GetTaskError(job), nullptr);
    EXPECT_EQ(ElementXML(request), QStringLiteral("<TASK>note<ignore_exception id=\"1\"/></TASK>"));

    // An error text clears the result.
    job->SetResultData(QStringLiteral("TARVO-0001"));
    EXPECT_NE(GetTaskError(job), nullptr);
    EXPECT_TRUE(job->GetResultData().isEmpty());
}

TEST(ReadResponseTest, ShowsWarningsThenHintsOnceAndRemovesThem)
{
    // The dialogs are recorded by this object although it is never passed on, so it has to exist
    // before ReadResponse is called.
    TScriptedUserInterface ui;
    QString xml;
    ReadResponse(QStringLiteral("<TASK><A><WARNINGS><W>раз</W><W>два</W></WARNINGS><HINTS><H>совет</H></HINTS></A>"
                                "<B x=\"1\"><WARNINGS><W>раз</W></WARNINGS></B></TASK>"),
                 xml);
    // The message elements are taken out before the XML is returned, which leaves A without
    // children and therefore self-closed.
    EXPECT_EQ(xml, QStringLiteral("<TASK><A/><B x=\"1\"/></TASK>"));
    // One dialog per kind, not per element: warnings from A and B are gathered, and the repeated
    // one from B is dropped. Two warnings are numbered; the single hint is not.
    ASSERT_EQ(ui.Calls().size(), 2u);
    EXPECT_EQ(ui.Calls()[0].DlgType, TMsgDlgType::mtWarning);
    EXPECT_EQ(ui.Calls()[0].Text, QStringLiteral("1. раз\r\n2. два\r\n"));
    EXPECT_EQ(ui.Calls()[0].Buttons, Btn(mbOK));
    EXPECT_EQ(ui.Calls()[1].DlgType, TMsgDlgType::mtInformation);
    EXPECT_EQ(ui.Calls()[1].Text, QStringLiteral("совет\r\n"));

    ui.ClearCalls();
    ReadResponse(QStringLiteral("<R><WARNINGS><W>то же</W><W>то же</W></WARNINGS></R>"), xml);
    ASSERT_EQ(ui.Calls().size(), 1u);
    // Numbering depends on the count after duplicates are removed, so two equal warnings give one
    // line without a number.
    EXPECT_EQ(ui.Calls()[0].Text, QStringLiteral("то же\r\n"));

    ui.ClearCalls();
    TXMLRoot doc;
    // An empty response is not an error: the document is null and no dialog appears. Malformed
    // text, as in the last call, throws.
    ReadResponse(QString(), doc);
    EXPECT_TRUE(doc.isNull());
    EXPECT_TRUE(ui.Calls().empty());
    EXPECT_THROW(ReadResponse(QStringLiteral("<R>"), doc), Exception);
}

// Listed arguments come first, then unlisted names alphabetically, here alpha before zeta, then
// timeout, TRUST_CODE and zip_result. Each attribute's value is the first letter of its name,
// which makes its place easy to follow.
TEST(ElementXMLTest, WritesAttributesInProtocolOrderAndEscapesForTheRoundTrip)
{
    TXMLRoot doc = NewXMLRoot(QStringLiteral("REFTEST"));
    // Set in an order of their own: unlisted names between the arguments and the envelope.
    for (const char *name : {"zip_result", "zeta", "offset", "TRUST_CODE", "alpha", "action", "timeout", "ref_name"})
        doc.setAttribute(QLatin1String(name), QLatin1String(name).toString().left(1));
    // Tab, line feed and carriage return need numeric references, because an XML parser turns them
    // into spaces when they stand raw in an attribute. The apostrophe needs no escape within
    // double quotes.
    const QString value = QStringLiteral("a\"b&c<d>e\tf\ng\rh 'ё'");
    doc.setAttribute(QStringLiteral("LOGIN"), value);
    QDomDocument owner = doc.Document();
    QDomElement child = owner.createElement(QStringLiteral("NOTE"));
    // In element text only the carriage return needs a reference, as parsers fold a raw CR LF pair
    // into LF; the line feed may stay as it is.
    child.appendChild(owner.createTextNode(QStringLiteral("1 < 2 & 3 > 2\r\n")));
    child.appendChild(owner.createCDATASection(QStringLiteral("<raw & kept>")));
    doc.appendChild(child);
    doc.appendChild(owner.createElement(QStringLiteral("EMPTY")));

    const QString text = ElementXML(doc);
    EXPECT_EQ(text, QStringLiteral("<REFTEST ref_name=\"r\" action=\"a\" LOGIN=\"a&quot;b&amp;c&lt;d&gt;e&#9;f&#10;g&#13;h 'ё'\" "
                                   "offset = \"o\" alpha=\"a\" zeta=\"z\" timeout=\"t\" TRUST_CODE=\"T\" zip_result=\"z\">"
                                   "<NOTE>1 &lt; 2 &amp; 3 &gt; 2&#13;\n<![CDATA[<raw & kept>]]></NOTE><EMPTY/></REFTEST>"));
    const TXMLRoot back = LoadXMLRoot(text);
    EXPECT_EQ(back.attribute(QStringLiteral("LOGIN")), value);
    EXPECT_EQ(back.attribute(QStringLiteral("offset")), QStringLiteral("o"));
    // The text of an element joins its text nodes and CDATA sections, so both children come back
    // as one string.
    EXPECT_EQ(back.firstChildElement(QStringLiteral("NOTE")).text(), QStringLiteral("1 < 2 & 3 > 2\r\n<raw & kept>"));
    // A null element is accepted and gives empty text.
    EXPECT_TRUE(ElementXML(QDomElement()).isEmpty());
}

TEST(ElementXMLTest, ElementsWrittenAsTextAreTheBytesOfTheirDomNodes)
{
    // The names cover a path with a backslash and Cyrillic letters, markup characters, control
    // characters and an empty value, so both ways of writing must escape alike.
    const struct {
        const char *name;
        const char *size;
    } files[] = {
        {"plain.dll", "1"},
        {"data\\Файл & 'один'.dll", "22"},
        {"a\"b<c>d\te\nf\rg.bin", "333"},
        {"", ""},
    };
    // Two trees with the same content: one is built from DOM nodes, the other receives its FILE
    // children as ready-made text.
    TXMLRoot dom = NewXMLRoot(QStringLiteral("CLIENTUPDATE"));
    TXMLRoot text = NewXMLRoot(QStringLiteral("CLIENTUPDATE"));
    QDomDocument domOwner = dom.Document();
    QDomDocument textOwner = text.Document();
    QDomElement domFiles = domOwner.createElement(QStringLiteral("FILE"));
    QDomElement textFiles = textOwner.createElement(QStringLiteral("FILE"));
    dom.appendChild(domFiles);
    text.appendChild(textFiles);
    QString written;
    for (const auto &f : files) {
        const QString name = QString::fromUtf8(f.name), size = QString::fromUtf8(f.size);
        QDomElement file = domOwner.createElement(QStringLiteral("FILE"));
        // Set in another order than the protocol's: the writer orders them.
        file.setAttribute(QStringLiteral("SIZE"), size);
        file.setAttribute(QStringLiteral("NAME"), name);
        file.setAttribute(QStringLiteral("offset"), size);
        domFiles.appendChild(file);
        // The attributes are passed in protocol order, offset, NAME, SIZE, to match what the DOM
        // writer produces. Each call appends to the same string, which is inserted once after the
        // loop.
        AppendEmptyElementXML(written, u"FILE", {{u"offset", size}, {u"NAME", name}, {u"SIZE", size}});
    }
    AppendWrittenXML(textFiles, written);
    // Empty written text adds nothing: the element stays empty.
    QDomElement domEmpty = domOwner.createElement(QStringLiteral("RESOURCE"));
    QDomElement textEmpty = textOwner.createElement(QStringLiteral("RESOURCE"));
    dom.appendChild(domEmpty);
    text.appendChild(textEmpty);
    AppendWrittenXML(textEmpty, QString());

    const QString expected = ElementXML(dom);
    // Byte equality is the condition for using either way in a request without changing what is
    // sent.
    EXPECT_EQ(ElementXML(text), expected);
    // Checks the shape itself, because two equally wrong outputs would also be equal: the filled
    // list has a closing tag and RESOURCE is self-closed.
    EXPECT_TRUE(expected.endsWith(QStringLiteral("</FILE><RESOURCE/></CLIENTUPDATE>")));
    // And the text reads back as those elements.
    EXPECT_EQ(ElementXML(LoadXMLRoot(expected)), expected);
}
