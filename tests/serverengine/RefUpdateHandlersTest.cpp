// The reference server's update actions, called directly.
#include "engine/EngineFixture.h"

#include "common/Conversions.h"
#include "support/TestPrint.h"
#include "tools/refserver/RefDocuments.h"
#include "tools/refserver/RefUpdateHandlers.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using enginetest::FixedTime;
using enginetest::TTree;
using namespace refserver;

namespace {

// Drives the reference server's compare_files and get_file actions as plain member calls, with no
// HTTP in between. Tests write files below "root" in a temporary tree, pass a literal XML request
// through Call, and read the reply text back as XML. One service object lives through a test, so
// its count of checksum computations carries over from one comparison to the next, and the first
// test relies on that.
class RefUpdateHandlersTest : public ::testing::Test {
protected:
    // The single resource covers *.*, so a served file that the client does not mention still
    // appears in the answer.
    void SetUp() override
    {
        protocol.SetRootFolder(tree.Path("root"));
        service->SetDescriptionAttribute("client_resource_description",
                                         "<RESOURCELIST><RESOURCE><RESOURCE NAME='ALL' REQUIRED='1'>"
                                         "<ITEM><ITEM PATH='*.*'/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>");
    }

    TRefReply Call(TRefReply (TRefUpdateService::*action)(TRefProtocol &, const TRefRequest &), const QString &xml)
    {
        const TXMLRoot doc = ParseElement(xml);
        TRefRequest request;
        request.Doc = doc;
        request.Envelope = doc;
        return (service.get()->*action)(protocol, request);
    }

    // "action NAME [CRC]" for every change of a compare answer.
    QStringList Compare(const QString &files)
    {
        const TRefReply reply = Call(&TRefUpdateService::CompareFiles,
                                     "<CLIENTUPDATE action='compare_files'><FILE>" + files +
                                         "</FILE><RESOURCE><RESOURCE NAME='all'/></RESOURCE></CLIENTUPDATE>");
        QStringList changes;
        const TXMLRoot answer = ParseElement(reply.Text);
        // A delete carries no CRC, so the joined text would end in a space; trimmed() leaves
        // "delete \gone.dll".
        for (QDomElement f = answer.firstChildElement("FILE"); !f.isNull(); f = f.nextSiblingElement("FILE"))
            changes << (f.attribute("action") + ' ' + f.attribute("NAME") + ' ' + f.attribute("CRC")).trimmed();
        return changes;
    }

    TTree tree;
    // Puts "root/" before each path, so tests name files as the client does, while tree itself can
    // still write beside the served folder.
    struct TRoot {
        const TTree &Tree;
        void Write(const QString &rel, const QByteArray &content, const QDateTime &time = FixedTime()) const
        {
            Tree.Write("root/" + rel, content, time);
        }
        QString Path(const QString &rel) const { return Tree.Path("root/" + rel); }
    } root{tree};
    // Must stay declared before service, whose initializer already uses it.
    TRefProtocol protocol;
    std::shared_ptr<TRefUpdateService> service = RegisterUpdateHandlers(protocol);
};

} // namespace

TEST_F(RefUpdateHandlersTest, CompareListsWhatDiffersBySizeOrChecksum)
{
    root.Write("MainController.exe", "abc");
    root.Write("same.dll", "same");
    root.Write("size.dll", "12345");
    root.Write("crc.dll", "aaaa");
    root.Write("new.dll", "n");
    root.Write(TRefUpdateService::DescriptionFileName, "<CLIENTUPDATE client_share_folder='x'/>");
    const auto crcOf = [&](const char *rel) { return QString::number(FileCRC32(root.Path(rel))); };

    // Size and checksum decide, not letter case or time: MAINCONTROLLER.EXE matches the served
    // MainController.exe despite its other TIME. size.dll has the right CRC but 4 bytes against 5,
    // and crc.dll the right size but CRC 1, so each of the two differs in one value only.
    const QString described =
        "<FILE NAME='MAINCONTROLLER.EXE' SIZE='3' TIME='2001-01-01' CRC='" + crcOf("MainController.exe") + "'/>"
        "<FILE NAME='same.dll' SIZE='4' TIME='' CRC='" + crcOf("same.dll") + "'/>"
        "<FILE NAME='size.dll' SIZE='4' CRC='" + crcOf("size.dll") + "'/>"
        "<FILE NAME='crc.dll' SIZE='4' CRC='1'/>"
        "<FILE NAME='gone.dll' SIZE='1' CRC='1'/>"
        "<FILE NAME='\\sub\\lead.dll' SIZE='1' CRC='1'/>";
    // Copies come first, in name order, then deletes; the order in which the client listed its
    // files does not matter.
    const QStringList expected = {"copy \\crc.dll " + crcOf("crc.dll"), "copy \\new.dll " + crcOf("new.dll"),
                                  "copy \\size.dll " + crcOf("size.dll"), "delete \\gone.dll",
                                  "delete \\sub\\lead.dll"};
    EXPECT_EQ(Compare(described), expected);
    EXPECT_EQ(service->CrcComputations(), 5); // the template file is not served

    // Checksums are kept while size and time stay; a touched file is read again.
    EXPECT_EQ(Compare(described), expected);
    EXPECT_EQ(service->CrcComputations(), 5);
    // The same bytes with a new time: the answer stays equal, but this one file is read again, 5 +
    // 1 = 6.
    root.Write("same.dll", "same", FixedTime(60));
    EXPECT_EQ(Compare(described), expected);
    EXPECT_EQ(service->CrcComputations(), 6);
}

TEST_F(RefUpdateHandlersTest, GetFileAnswersInChunksOfAtMostMaxSize)
{
    const QByteArray content = "0123456789abcdefghij";
    root.Write("sub/chunks.bin", content, FixedTime(1));
    QByteArray joined;
    QStringList shape;
    // With 20 bytes and max_size 8 the parts are 8, 8 and 4 bytes, and the part that reaches the
    // end is already marked finished. Offset 20 equals the file size and still succeeds, with an
    // empty finished part.
    for (const char *offset : {"0", "8", "16", "20"}) {
        const TRefReply reply = Call(&TRefUpdateService::GetFile,
                                     QStringLiteral("<CLIENTUPDATE action='get_file' file_name='\\SUB\\Chunks.bin' "
                                                    "max_size='8' offset = '%1'/>").arg(offset));
        ASSERT_FALSE(reply.Failed()) << reply.Text.toStdString();
        const TXMLRoot answer = ParseElement(reply.Text);
        shape << answer.attribute("part_size") + '/' + answer.attribute("finished");
        joined += QByteArray::fromBase64(answer.firstChildElement("FILE").text().toLatin1());
        EXPECT_EQ(answer.attribute("time"), FormatIsoDateTime(QDateTimeToDateTime(FixedTime(1))));
    }
    EXPECT_EQ(shape, QStringList({"8/0", "8/0", "4/1", "0/1"}));
    EXPECT_EQ(joined, content);

    // The served folder is one level down, so "..\" would reach this file.
    tree.Write("outside.txt", "secret");
    for (const char *name : {"..\\outside.txt", "\\..\\outside.txt", "sub\\..\\..\\outside.txt", "C:\\outside.txt",
                             "missing.bin"}) {
        const TRefReply reply = Call(&TRefUpdateService::GetFile,
                                     QStringLiteral("<CLIENTUPDATE action='get_file' file_name='%1' max_size='8' offset='0'/>")
                                         .arg(QString::fromUtf8(name).toHtmlEscaped()));
        EXPECT_TRUE(reply.Failed()) << name;
        // Content travels as base64, so the encoded form is searched for; the six bytes would fit
        // whole into one part of 8.
        EXPECT_FALSE(reply.Text.contains(QByteArray("secret").toBase64())) << name;
    }
    // The file exists, so a failure here comes from the arguments alone: a zero size, a negative
    // offset, a size that is no number.
    for (const char *args : {"max_size='0' offset='0'", "max_size='8' offset='-1'", "max_size='x' offset='0'"})
        EXPECT_TRUE(Call(&TRefUpdateService::GetFile,
                         QStringLiteral("<CLIENTUPDATE action='get_file' file_name='sub\\chunks.bin' %1/>").arg(args))
                        .Failed())
            << args;
}
