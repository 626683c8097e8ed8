// The pieces of the "get_file" dialogue that need no server.
#include "base/Exception.h"
#include "common/NXMLUtils.h"
#include "server/NServerResponse.h"
#include "support/ErrorText.h"
#include "support/TestPrint.h"
#include "updater/engine/ServerDownload.h"
#include "updater/engine/UpdateFromServer.h"

#include <gtest/gtest.h>

// Checks both ends of a file download on literal strings: the request text that goes out, and the
// time, data and flags read from an answer. Chunks can be read in two ways, from a parsed document
// by TFileChunk::Read or straight from the text by ReadFileChunk, and the two must agree on
// results and on errors. To compare them, the helpers turn a chunk or a raised exception into one
// line of text. The last test covers the list of changed files taken from a compare answer.
TEST(ServerDownload, RequestTextIsExactAndNamesStayIntact)
{
    EXPECT_EQ(GetFileRequestText("\\bin\\Справка 1.dll", 200000),
              "<CLIENTUPDATE action=\"get_file\" file_name=\"\\bin\\Справка 1.dll\" max_size=\"100000\" offset = \"200000\"/>");
    // Characters that would end the attribute or start markup travel escaped.
    const QString odd = "R&D \"<x>\".txt";
    // Parsing the text back must give the name unchanged and exactly four attributes: action,
    // file_name, max_size and offset. A quote that ended file_name early would break one of these
    // checks.
    const TXMLRoot request = LoadXMLRoot(GetFileRequestText(odd, 0));
    EXPECT_EQ(request.attribute("file_name"), odd);
    EXPECT_EQ(request.attribute("offset"), "0");
    EXPECT_EQ(request.attributes().count(), 4);
}

TEST(ServerDownload, FileTimeHasTwoSecondResolution)
{
    // Seconds are rounded down to an even number and fractions dropped, so 31.999 becomes 30, not
    // 32. A date alone means midnight.
    const struct {
        const char *time;
        QDateTime expected;
    } cases[] = {
        {"2023-03-14T10:20:31.999", QDateTime(QDate(2023, 3, 14), QTime(10, 20, 30))},
        {"2023-03-14T10:20:30.250", QDateTime(QDate(2023, 3, 14), QTime(10, 20, 30))},
        {"2023-03-14", QDateTime(QDate(2023, 3, 14), QTime(0, 0))},
        {"", QDateTime()},           // no time: the file keeps the time of its writing
        {"1979-12-31T23:59:59.000", QDateTime()}, // before the file date range
    };
    for (const auto &c : cases)
        EXPECT_EQ(DownloadFileTime(c.time), c.expected) << c.time;
    // Text in another format raises an error; it is not treated like the empty string, which gives
    // a null time.
    EXPECT_THROW(DownloadFileTime("14.03.2023 10:20"), EConvertError);
}

TEST(ServerDownload, ChunkAnswersAreRead)
{
    const auto read = [](const char *xml) { return TFileChunk::Read(LoadXMLRoot(xml)); };

    // The two base64 lines join to "aGVsbG8=", which decodes to the 5 bytes that part_size
    // announces. The FILE inside X wins over the later one that is a direct child of the root, so
    // the search has to descend.
    TFileChunk chunk = read("<CLIENTUPDATE part_size='5' finished='False' time='2023-03-14'>"
                            "<X><FILE>aGVs\r\nbG8=</FILE></X><FILE>Ynll</FILE></CLIENTUPDATE>");
    EXPECT_TRUE(chunk.HasChunk); // the first FILE in document order, line breaks skipped
    EXPECT_EQ(chunk.Data, "hello");
    EXPECT_FALSE(chunk.Finished);
    EXPECT_EQ(chunk.Time, "2023-03-14");

    // An empty FILE element is told apart from a missing one: both give no chunk, but only here is
    // HasFileElement set.
    chunk = read("<CLIENTUPDATE part_size='0' finished='1'><FILE/></CLIENTUPDATE>");
    EXPECT_TRUE(chunk.HasFileElement);
    EXPECT_FALSE(chunk.HasChunk);
    EXPECT_TRUE(chunk.Finished);

    chunk = read("<CLIENTUPDATE finished='TRUE'/>"); // no FILE: no chunk, part_size not needed
    EXPECT_FALSE(chunk.HasFileElement);
    EXPECT_TRUE(chunk.Finished);

    // "aGVsbG8=" holds 5 bytes, so a part_size of 4 fails the check, and so does a missing one
    // once there is data. An unreadable finished flag is a conversion error instead.
    EXPECT_THROW(read("<CLIENTUPDATE part_size='4' finished='1'><FILE>aGVsbG8=</FILE></CLIENTUPDATE>"), EAssertionFailed);
    EXPECT_THROW(read("<CLIENTUPDATE finished='1'><FILE>aGVsbG8=</FILE></CLIENTUPDATE>"), EAssertionFailed);
    EXPECT_THROW(read("<CLIENTUPDATE part_size='5' finished='2x'><FILE>aGVsbG8=</FILE></CLIENTUPDATE>"), EConvertError);
}

namespace {

// What a reader makes of an answer, as one comparable text: the chunk and
// its flags, or the error raised.
QString outcome(const TFileChunk &chunk)
{
    // Time and data go in through one arg() call, so a percent sign in the time cannot be taken
    // for the data's placeholder. Hex makes a difference in unprintable bytes visible.
    return QStringLiteral("file %1 chunk %2 finished %3 time '%4' data %5")
        .arg(chunk.HasFileElement)
        .arg(chunk.HasChunk)
        .arg(chunk.Finished)
        .arg(chunk.Time, QString::fromLatin1(chunk.Data.toHex()));
}

// What a reader makes of the text: the chunk, or the error it raises.
template <typename F>
QString outcomeOf(F &&read)
{
    // Class name and message both enter the text, so two readers agree on an error only when type
    // and wording match. An exception not derived from Exception passes through and fails the
    // test.
    try {
        return outcome(read());
    } catch (const Exception &e) {
        return e.ClassName() + QStringLiteral(": ") + e.Message();
    }
}

QString byTextReader(const QString &text)
{
    return outcomeOf([&] {
        TFileChunk chunk;
        // A caller may reuse its chunk, so the reader must clear old data even when the answer has
        // no FILE; otherwise these bytes would appear in the outcome.
        chunk.Data = "left over from the chunk before";
        ReadFileChunk(text, chunk);
        return chunk;
    });
}

QString byDomReader(const QString &text)
{
    // Either step may raise: ReadResponse for text that is not XML, Read for a chunk whose
    // attributes or data do not fit.
    return outcomeOf([&] {
        TXMLRoot response;
        ReadResponse(text, response);
        return TFileChunk::Read(response);
    });
}

} // namespace

TEST(ServerDownload, TextReaderAgreesWithTheDomReader)
{
    // Expected results are not written down; the DOM reader supplies them, so a new shape needs
    // only its text here. The entry with part_size 'x', finished 'zz' and broken base64 has
    // several errors at once and so fixes which one is reported first.
    const char *const texts[] = {
        // The plain shape, read without a document.
        "<CLIENTUPDATE part_size=\"5\" finished=\"0\" time=\"2023-03-14T10:20:30.000\"><FILE>aGVsbG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE  finished = '1'\tpart_size='5' >\r\n <FILE >aGVs\r\nbG8=\n</FILE >\n</CLIENTUPDATE >\n",
        "<CLIENTUPDATE part_size='5' finished='1'><FILE>aGVsbG8</FILE></CLIENTUPDATE>", // padding left out
        "<CLIENTUPDATE part_size='4' finished='1'><FILE>aGVs bA==</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='0' finished='True'><FILE/></CLIENTUPDATE>",
        "<CLIENTUPDATE finished='1'><FILE>\n</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE finished='1'/>",
        "<CLIENTUPDATE finished='0'></CLIENTUPDATE>",
        "<R part_size='5' finished='1'><FILE>aGVsbG8=</FILE></R>",
        // Errors of a chunk, in the order the DOM reader finds them.
        "<CLIENTUPDATE part_size='4' finished='1'><FILE>aGVsbG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE finished='1'><FILE>aGVsbG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5'><FILE>aGVsbG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5' finished='2x'><FILE>aGVsbG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='x' finished='zz'><FILE>aGV=bG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5' finished='1'><FILE>aGVsbG8==</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5' finished='1'><FILE>aGVsbG8===</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5' finished='1'><FILE>a===</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5' finished='1'><FILE>aGV!bG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5' finished='1'><FILE>aGVs\vbG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5' finished='1'><FILE>aGVs\xc2\xa0\" \"bG8=</FILE></CLIENTUPDATE>", // a Unicode blank
        // Other shapes, left to the DOM.
        "<?xml version=\"1.0\"?><CLIENTUPDATE part_size='5' finished='1'><FILE>aGVsbG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5' finished='1'><!-- c --><FILE><![CDATA[aGVs]]>bG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5' finished='1'><X><FILE>aGVsbG8=</FILE></X><FILE>Ynll</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='3' finished='1'><FILE>Ynll</FILE><FILE>aGVsbG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5' finished='1' time='2023&#45;03-14'><FILE a='b'>aGVsbG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5' finished='1' time='2023\n03'><FILE>aGVsbG8=</FILE></CLIENTUPDATE>",
        "<CLIENTUPDATE part_size='5' finished='1'>text<FILE>aGVsbG8=</FILE></CLIENTUPDATE>",
        "<TASK><CLIENTUPDATE part_size='5' finished='1'><FILE>aGVsbG8=</FILE></CLIENTUPDATE></TASK>",
        "<CLIENTUPDATE part_size='5' finished='1'><FILE>aGVs&#x62;G8=</FILE></CLIENTUPDATE>",
        // Not XML: the response reader's error.
        "",
        "<CLIENTUPDATE part_size='5' finished='1'><FILE>aGVsbG8=</FILE>",
        "<CLIENTUPDATE part_size='5' finished='1'><FILE>aGVsbG8=</FILE></CLIENTUPDAT>",
        "<CLIENTUPDATE part_size='5' part_size='5' finished='1'/>",
        "<CLIENTUPDATE part_size='5'finished='1'/>",
        "<CLIENTUPDATE finished='1'/><X/>",
        "<CLIENTUPDATE finished='1'/>x",
        "<CLIENTUPDATE finished='1' time='a<b'/>",
        "<CLIENTUPDATE finished='1'><FILE>aGVs</FILE2></CLIENTUPDATE>",
        "<CLIENTUPDATE finished=1/>",
    };
    for (const char *text : texts) {
        const QString answer = QString::fromUtf8(text);
        EXPECT_EQ(byTextReader(answer), byDomReader(answer)) << text;
    }
}

TEST(ServerDownload, TextReaderDecodesAFullChunkAndKeepsItsBuffer)
{
    // The size must equal the part_size="100000" written into the answer below. The largest
    // product, 99999 * 7919, still fits in an int.
    QByteArray bytes(GetFileMaxSize, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 3);
    const QByteArray base64 = bytes.toBase64();
    // 100000 bytes become 133336 base64 characters, that is 1754 full lines and a last one of 32.
    // The line length is no multiple of 3 bytes' worth of input to rely on, and the line breaks
    // must not count as data.
    QByteArray wrapped; // in lines of 76, as some servers send it
    for (qsizetype i = 0; i < base64.size(); i += 76)
        wrapped += base64.mid(i, 76) + "\r\n";
    const QString answer = QStringLiteral("<CLIENTUPDATE part_size=\"100000\" finished=\"0\"><FILE>%1</FILE></CLIENTUPDATE>")
                               .arg(QString::fromLatin1(wrapped));
    TFileChunk chunk;
    ReadFileChunk(answer, chunk);
    EXPECT_EQ(chunk.Data, bytes);
    // Only the address is kept. Holding a copy of chunk.Data instead would share its buffer, and
    // the next write would have to detach into a new one. Reading the same answer again must
    // replace the bytes in place, not append to them.
    const char *storage = chunk.Data.constData();
    ReadFileChunk(answer, chunk);
    EXPECT_EQ(chunk.Data, bytes);
    EXPECT_EQ(chunk.Data.constData(), storage) << "a buffer per chunk";
}

TEST(ServerDownload, ChangesAreEveryFileElementInDocumentOrder)
{
    // c sits inside b, itself a FILE, so the search goes on below a match, and b comes before its
    // own child. The FILES element further down shows that the tag name has to match whole.
    const TXMLRoot answer = LoadXMLRoot("<CLIENTUPDATE><FILE NAME='a'/><LIST><FILE NAME='b'><FILE NAME='c'/></FILE></LIST>"
                                        "<OTHER/><FILE NAME='d'/></CLIENTUPDATE>");
    QStringList names;
    for (const QDomElement &file : TUpdateFromServer::ChangedFiles(answer))
        names << file.attribute("NAME");
    EXPECT_EQ(names, QStringList({"a", "b", "c", "d"}));
    EXPECT_TRUE(TUpdateFromServer::ChangedFiles(LoadXMLRoot("<CLIENTUPDATE><FILES/></CLIENTUPDATE>")).isEmpty());
}
