// The pieces of the "get_file" dialogue that need no server.
#include "common/Exception.h"
#include "common/NXMLUtils.h"
#include "support/TestPrint.h"
#include "updater/engine/ServerDownload.h"
#include "updater/engine/UpdateFromServer.h"

#include <gtest/gtest.h>

TEST(ServerDownload, RequestTextIsExactAndNamesStayIntact)
{
    EXPECT_EQ(GetFileRequestText("\\bin\\Справка 1.dll", 200000),
              "<CLIENTUPDATE action=\"get_file\" file_name=\"\\bin\\Справка 1.dll\" max_size=\"100000\" offset = \"200000\"/>");
    // Characters that would end the attribute or start markup travel escaped.
    const QString odd = "R&D \"<x>\".txt";
    const TXMLRoot request = LoadXMLRoot(GetFileRequestText(odd, 0));
    EXPECT_EQ(request.attribute("file_name"), odd);
    EXPECT_EQ(request.attribute("offset"), "0");
    EXPECT_EQ(request.attributes().count(), 4);
}

TEST(ServerDownload, FileTimeHasTwoSecondResolution)
{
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
    EXPECT_THROW(DownloadFileTime("14.03.2023 10:20"), EConvertError);
}

TEST(ServerDownload, ChunkAnswersAreRead)
{
    const auto read = [](const char *xml) { return TFileChunk::Read(LoadXMLRoot(xml)); };

    TFileChunk chunk = read("<CLIENTUPDATE part_size='5' finished='False' time='2023-03-14'>"
                            "<X><FILE>aGVs\r\nbG8=</FILE></X><FILE>Ynll</FILE></CLIENTUPDATE>");
    EXPECT_TRUE(chunk.HasChunk); // the first FILE in document order, line breaks skipped
    EXPECT_EQ(chunk.Data, "hello");
    EXPECT_FALSE(chunk.Finished);
    EXPECT_EQ(chunk.Time, "2023-03-14");

    chunk = read("<CLIENTUPDATE part_size='0' finished='1'><FILE/></CLIENTUPDATE>");
    EXPECT_TRUE(chunk.HasFileElement);
    EXPECT_FALSE(chunk.HasChunk);
    EXPECT_TRUE(chunk.Finished);

    chunk = read("<CLIENTUPDATE finished='TRUE'/>"); // no FILE: no chunk, part_size not needed
    EXPECT_FALSE(chunk.HasFileElement);
    EXPECT_TRUE(chunk.Finished);

    EXPECT_THROW(read("<CLIENTUPDATE part_size='4' finished='1'><FILE>aGVsbG8=</FILE></CLIENTUPDATE>"), EAssertionFailed);
    EXPECT_THROW(read("<CLIENTUPDATE finished='1'><FILE>aGVsbG8=</FILE></CLIENTUPDATE>"), EAssertionFailed);
    EXPECT_THROW(read("<CLIENTUPDATE part_size='5' finished='2x'><FILE>aGVsbG8=</FILE></CLIENTUPDATE>"), EConvertError);
}

TEST(ServerDownload, ChangesAreEveryFileElementInDocumentOrder)
{
    const TXMLRoot answer = LoadXMLRoot("<CLIENTUPDATE><FILE NAME='a'/><LIST><FILE NAME='b'><FILE NAME='c'/></FILE></LIST>"
                                        "<OTHER/><FILE NAME='d'/></CLIENTUPDATE>");
    QStringList names;
    for (const QDomElement &file : TUpdateFromServer::ChangedFiles(answer))
        names << file.attribute("NAME");
    EXPECT_EQ(names, QStringList({"a", "b", "c", "d"}));
    EXPECT_TRUE(TUpdateFromServer::ChangedFiles(LoadXMLRoot("<CLIENTUPDATE><FILES/></CLIENTUPDATE>")).isEmpty());
}
