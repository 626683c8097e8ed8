// The data forms of the session: value arrays of fetch requests and results,
// job status and metadata in both their forms, and the fetch and metadata
// calls over the reference server.
#include "ServerFixture.h"

#include "common/Conversions.h"
#include "common/NError.h"
#include "server/NServerData.h"
#include "support/ErrorText.h"
#include "tools/refserver/RefDocuments.h"

// One row of the encoding table. Name only labels the row in test output; Text is the exact wire
// text expected for Value, so a change in separators or escapes shows up as a plain string
// difference.
struct EncodeCase {
    const char *Name;
    QVariant Value;
    QString Text;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of EncodeCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const EncodeCase &c, std::ostream *os)
{
    *os << c.Name;
}

class EncodeValueArrayTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeValueArrayTest, EscapesAndJoins)
{
    EXPECT_EQ(EncodeValueArray(GetParam().Value), GetParam().Text);
}

// A null value and an empty list both become the word emptyArray, while two empty strings become a
// single semicolon, so the forms stay distinguishable. Separators stand between values, with none
// after the last. In the mixed row the backslash is doubled, the line feed stays in place behind a
// backslash, and true is written as True.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeValueArrayTest,
    ::testing::Values(EncodeCase{"null", QVariant(), "emptyArray"},
                      EncodeCase{"empty", QVariant(QVariantList()), "emptyArray"},
                      EncodeCase{"semicolon", QVariant(QStringList{"a;b"}), "a\\;b"},
                      EncodeCase{"mixed", QVariant(QVariantList{1, QStringLiteral("c:\\x"), QStringLiteral("l1\nl2"), true}),
                                 "1;c:\\\\x;l1\\\nl2;True"},
                      EncodeCase{"empty_texts", QVariant(QVariantList{QString(), QString()}), ";"}));

TEST(EncodeValueArrayErrors, ValueThatIsNoArrayIsRefused)
{
    // A lone string is not promoted to a one-element array; callers have to wrap it in a list, as
    // the semicolon row above does.
    EXPECT_THROW(EncodeValueArray(QStringLiteral("single")), EVariantError);
}

TEST(DecodeValueTableTest, ReadsValuesByColumnAndRow)
{
    const TNValueTable table = DecodeValueTable(QStringLiteral("a;b\nc;d\n"), 2, 2);
    // The outer index is the column and the inner one the row, although the text runs row by row:
    // from "a;b" and "c;d", column 0 is a, c and column 1 is b, d.
    EXPECT_EQ(table, (TNValueTable{{"a", "c"}, {"b", "d"}}));

    // Escapes, skipped carriage returns, and the text after the last separator.
    EXPECT_EQ(DecodeValueTable(QStringLiteral("x\\;y;\\\\\r\n\\\nz;rest"), 2, 2),
              (TNValueTable{{"x;y", "\nz"}, {"\\", ""}}));
    // The trailing semicolon ends h2 and does not open a third value, which would exceed the count
    // of 2.
    EXPECT_EQ(DecodeValueList(QStringLiteral("h1;h2;"), 2), (QStringList{"h1", "h2"}));
    // Values absent from the text are filled with empty strings up to the requested count, so
    // callers can index by that count.
    EXPECT_EQ(DecodeValueList(QString(), 3), (QStringList{"", "", ""}));
}

TEST(DecodeValueTableTest, ValuesBeyondTheCountsAreAnError)
{
    // The counts are hard limits: c would be a third column of two, and in the next call b would
    // be a second row of one.
    EXPECT_THROW(DecodeValueTable(QStringLiteral("a;b;c\n"), 2, 1), EConvertError);
    EXPECT_THROW(DecodeValueTable(QStringLiteral("a\nb\n"), 1, 1), EConvertError);
    EXPECT_THROW(DecodeValueList(QStringLiteral("a;b;"), 1), EConvertError);
    // With a negative column count even the first value lies out of range, despite the five rows
    // allowed.
    EXPECT_THROW(DecodeValueTable(QStringLiteral("a;"), -1, 5), EConvertError);
}

TEST(JobStatusTest, ReadsTheDocumentAndTheArrayForm)
{
    const TNServerJobStatus fromXml = DecodeJobStatus(QStringLiteral(
        "<JOB><status global_work_amount=\"10\" global_completion_status=\"4\" global_task_name=\"Расчёт\" "
        "local_work_amount=\"3\" local_completion_status=\"1\" local_task_name=\"шаг\"/></JOB>"));
    // The array form is positional: global amount, status and name, then the same three for the
    // local part. The 4 is passed as text on purpose of the check that numeric strings are
    // converted too.
    const TNServerJobStatus fromArray = DecodeJobStatus(
        QVariantList{10, QStringLiteral("4"), QStringLiteral("Расчёт"), 3, 1, QStringLiteral("шаг")});
    for (const TNServerJobStatus &s : {fromXml, fromArray}) {
        EXPECT_EQ(s.GlobalWorkAmount, 10);
        EXPECT_EQ(s.GlobalCompletionStatus, 4);
        EXPECT_EQ(s.GlobalTaskName, QStringLiteral("Расчёт"));
        EXPECT_EQ(s.LocalWorkAmount, 3);
        EXPECT_EQ(s.LocalCompletionStatus, 1);
        EXPECT_EQ(s.LocalTaskName, QStringLiteral("шаг"));
    }
    // A status element with attributes left out is refused instead of being filled with zeros, and
    // so is a document with no status element.
    EXPECT_THROW(DecodeJobStatus(QStringLiteral("<JOB><status global_work_amount=\"1\"/></JOB>")), Exception);
    EXPECT_THROW(DecodeJobStatus(QStringLiteral("<JOB/>")), Exception);
    // Array input fails with EVariantError both for a wrong length, here two entries, and for an
    // entry such as x that does not convert to a number.
    EXPECT_THROW(DecodeJobStatus(QVariantList{1, 2}), EVariantError);
    EXPECT_THROW(DecodeJobStatus(QVariantList{QStringLiteral("x"), 1, "", 0, 0, ""}), EVariantError);
    // Error text arriving in place of the document is raised as the server's own error, so its
    // code 8 reaches the caller instead of a parse failure.
    const auto raised = raisedBy<ENError>([] {
        DecodeJobStatus(QStringLiteral("error:<ERROR code=\"8\"><MESSAGE><![CDATA[нет сессии]]></MESSAGE></ERROR>"));
    });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->Code(), 8);
}

TEST(MetadataTest, ReadsTheDocumentAndTheArrayForm)
{
    const TNServerMetadata fromXml = DecodeMetadata(QStringLiteral(
        "<META><fields><f type=\"3\" name=\"ID\" len=\"0\" scale=\"0\"/><f type=\"1\" name=\"NAME\" len=\"80\" "
        "scale=\"0\"/></fields><header/><params><p type=\"6\" name=\"SUM\" len=\"18\" scale=\"2\"/></params></META>"));
    // Each group is stored by property, not by field: four parallel lists of types, names, lengths
    // and scales. Field 1 is therefore read across them as 1, NAME, 80, 0.
    const QVariantList fields{QVariantList{3, 1}, QVariantList{"ID", "NAME"}, QVariantList{0, 80}, QVariantList{0, 0}};
    // An empty group still consists of its four lists, each without entries.
    const QVariantList none{QVariantList{}, QVariantList{}, QVariantList{}, QVariantList{}};
    const QVariantList params{QVariantList{6}, QVariantList{"SUM"}, QVariantList{18}, QVariantList{2}};
    const TNServerMetadata fromArray = DecodeMetadata(QVariantList{fields, none, params});
    for (const TNServerMetadata &m : {fromXml, fromArray}) {
        // The size check has to abort the test, because the following lines index into the list.
        ASSERT_EQ(m.Fields.size(), 2);
        EXPECT_EQ(m.Fields[1].Name, QStringLiteral("NAME"));
        EXPECT_EQ(m.Fields[1].DataType, 1);
        EXPECT_EQ(m.Fields[1].Length, 80);
        EXPECT_TRUE(m.Header.isEmpty());
        ASSERT_EQ(m.Params.size(), 1);
        EXPECT_EQ(m.Params[0].Scale, 2);
    }
    EXPECT_THROW(DecodeMetadata(QStringLiteral("<META><fields/></META>")), Exception);
    // Two types against one name: the parallel lists must have equal lengths, or an index would
    // not address the same field in each.
    EXPECT_THROW(DecodeMetadata(QVariantList{QVariantList{QVariantList{1, 2}, QVariantList{"a"}, QVariantList{0, 0},
                                                          QVariantList{0, 0}},
                                             none, none}),
                 EVariantError);
}

TEST(CurrencyTextTest, WritesAndReadsThePlatformForm)
{
    // Amounts are integers counting ten-thousandths, so 125000 is 12.5 and -5 is -0.0005. Trailing
    // zeros and a bare decimal point are not written.
    const std::pair<qint64, const char *> cases[] = {
        {0, "0"}, {125000, "12.5"}, {-5, "-0.0005"}, {10000, "1"}, {12345678, "1234.5678"}};
    for (const auto &[value, text] : cases) {
        EXPECT_EQ(CurrencyToText(value), QLatin1String(text));
        EXPECT_EQ(TextToCurrency(QLatin1String(text)), value);
    }
    // Half of the smallest unit is rounded up to 1, not cut to 0.
    EXPECT_EQ(TextToCurrency(QStringLiteral("0.00005")), 1);
    // The lowest 64-bit value has no positive counterpart, so this covers a sign handled by plain
    // negation.
    EXPECT_EQ(CurrencyToText(MinInt64Value).left(2), QStringLiteral("-9"));
    for (const char *bad : {"", "abc", "1.2.3", "1,5", "--1"})
        EXPECT_THROW(TextToCurrency(QLatin1String(bad)), EConvertError) << bad;
}

class FetchTest : public ServerFixture {};

TEST_F(FetchTest, SendsEncodedArgumentsAndDecodesTheResult)
{
    QDomElement received;
    TXMLRoot receivedDoc;
    // The handler captures locals by reference and keeps the request for the checks after the
    // call, so those locals must outlive Fetch.
    Protocol.AddHandler(QStringLiteral("DATASETFETCH"), QStringLiteral("fetch"),
                        [&](refserver::TRefProtocol &, const refserver::TRefRequest &request) {
                            receivedDoc = refserver::ParseElement(refserver::ElementText(request.Doc));
                            refserver::TRefReply reply;
                            // recordCount is 7 while only two rows are sent, so a decoder that
                            // counted rows would be noticed.
                            reply.Text = QStringLiteral(
                                "<DATASETFETCH recordCount=\"7\" fieldCount=\"2\" rowCount=\"2\" headerCount=\"1\" "
                                "deletedCount=\"2\" dataVersion=\"12.5\" finished=\"1\">"
                                "<HEADER><![CDATA[Итого;]]></HEADER><DELETED><![CDATA[3;4;]]></DELETED>"
                                "<RESULT><![CDATA[1;Москва\n2;Тверь\\;центр\n]]></RESULT></DATASETFETCH>");
                            return reply;
                        });
    OpenNobody();
    QStringList header, deleted;
    bool finished = false;
    // This argument travels both ways: 30000 is sent as 3, and the 12.5 in the reply comes back as
    // 125000.
    qint64 dataVersion = 30000;
    int recordCount = 0;
    const TNValueTable table = Server->Fetch(QStringLiteral("CITIES"), QVariant(), QStringList{"a;b"},
                                             QVariantList{"ID", "NAME"}, QVariantList{}, QVariant(), 100,
                                             QVariant(), header, finished, dataVersion, recordCount, deleted);
    EXPECT_EQ(table, (TNValueTable{{"1", "2"}, {"Москва", "Тверь;центр"}}));
    EXPECT_EQ(header, QStringList{"Итого"});
    EXPECT_EQ(deleted, (QStringList{"3", "4"}));
    EXPECT_TRUE(finished);
    EXPECT_EQ(dataVersion, 125000);
    EXPECT_EQ(recordCount, 7);

    // Null and empty arguments both arrive as emptyArray, and the semicolon inside the single
    // parameter value arrives escaped, so it is not taken for two values.
    const std::pair<const char *, const char *> sent[] = {
        {"providerName", "CITIES"}, {"paramNames", "emptyArray"}, {"paramValues", "a\\;b"},
        {"fields", "ID;NAME"},      {"indexFieldNames", "emptyArray"}, {"headFields", "emptyArray"},
        {"maxRows", "100"},         {"dataVersion", "3"}, {"zip_result", "1"}};
    for (const auto &[name, value] : sent)
        EXPECT_EQ(receivedDoc.attribute(QLatin1String(name)), QString::fromUtf8(value)) << name;
}

TEST_F(FetchTest, MetadataComesFromTheServer)
{
    Protocol.SetMetadata(QStringLiteral("CITIES"),
                         QStringLiteral("<M><fields><f type=\"3\" name=\"ID\" len=\"0\" scale=\"0\"/></fields>"
                                        "<header/><params/></M>"));
    OpenNobody();
    TNServerMetadata data;
    // The metadata was registered as CITIES and is requested in lower case, so the lookup must not
    // depend on case. An unknown name raises ENError.
    Server->GetMetadata(QStringLiteral("cities"), data);
    ASSERT_EQ(data.Fields.size(), 1);
    EXPECT_EQ(data.Fields[0].Name, QStringLiteral("ID"));
    EXPECT_THROW(Server->GetMetadata(QStringLiteral("NONE"), data), ENError);
}
