// Documents from the server are parsed without loading anything they point
// at: an external general entity, a parameter entity naming an external DTD,
// and an external DTD subset all stay unread, through every helper that
// parses or scans XML text.
#include "common/NXMLUtils.h"
#include "common/XMLUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <gtest/gtest.h>

namespace {

const QByteArray Secret = "SECRET-FILE-CONTENT-4711";
const QByteArray DtdMarker = "SECRET-FROM-DTD-0815";

class XmlEntitiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        secretFile = dir.filePath(QStringLiteral("secret.txt"));
        dtdFile = dir.filePath(QStringLiteral("evil.dtd"));
        write(secretFile, Secret);
        write(dtdFile, "<!ENTITY fromdtd \"" + DtdMarker + "\">\n");
    }

    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The hostile documents, each with its external references written both
    // as a file URL and as a bare path.
    QStringList Documents() const
    {
        QStringList docs;
        for (const QString &secret : {QUrl::fromLocalFile(secretFile).toString(), secretFile}) {
            docs << QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE R [<!ENTITY xxe SYSTEM \"%1\">]>\n"
                                   "<R><V>&xxe;</V><C><![CDATA[data]]></C></R>")
                        .arg(secret);
        }
        for (const QString &dtd : {QUrl::fromLocalFile(dtdFile).toString(), dtdFile}) {
            docs << QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE R [<!ENTITY % ext SYSTEM \"%1\"> %ext;]>\n"
                                   "<R><V>&fromdtd;</V><C><![CDATA[data]]></C></R>")
                        .arg(dtd);
            docs << QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE R SYSTEM \"%1\">\n"
                                   "<R><V>&fromdtd;</V><C><![CDATA[data]]></C></R>")
                        .arg(dtd);
        }
        return docs;
    }

    static void ExpectNoLeak(const QString &what, const QString &text, const QString &doc)
    {
        EXPECT_FALSE(text.contains(QString::fromLatin1(Secret))) << what.toStdString() << " of\n" << doc.toStdString();
        EXPECT_FALSE(text.contains(QString::fromLatin1(DtdMarker))) << what.toStdString() << " of\n" << doc.toStdString();
    }

    // Everything a parsed tree can give back: its text, the value of V and
    // the whole document written out again.
    static void ExpectNoLeak(const QString &what, const TXMLRoot &root, const QString &doc)
    {
        if (root.isNull())
            return; // refused: nothing was read
        ExpectNoLeak(what + QStringLiteral(" text"), root.text(), doc);
        ExpectNoLeak(what + QStringLiteral(" V"), root.firstChildElement(QStringLiteral("V")).text(), doc);
        ExpectNoLeak(what + QStringLiteral(" document"), root.Document().toString(), doc);
    }

    QTemporaryDir dir;
    QString secretFile, dtdFile;
};

} // namespace

TEST_F(XmlEntitiesTest, DomHelpersLoadNoExternalEntity)
{
    for (const QString &doc : Documents()) {
        ExpectNoLeak(QStringLiteral("LoadXMLElement"), LoadXMLElement(doc, false), doc);
        try {
            const TXMLRoot root = LoadXMLRoot(doc);
            ExpectNoLeak(QStringLiteral("LoadXMLRoot"), root, doc);
            QString value;
            if (GetChildNodeText(root, QStringLiteral("V"), value))
                ExpectNoLeak(QStringLiteral("GetChildNodeText"), value, doc);
            // The rest of the document is still read as it stands.
            EXPECT_EQ(GetChildCDATA(root, QStringLiteral("C")), QStringLiteral("data"));
        } catch (const Exception &e) {
            ExpectNoLeak(QStringLiteral("LoadXMLRoot error"), e.Message(), doc);
        }
    }
}

TEST_F(XmlEntitiesTest, InternalEntityIsStillExpanded)
{
    // The checks above see entity text: an entity declared in the document
    // itself reaches the tree.
    const QString doc = QStringLiteral("<!DOCTYPE R [<!ENTITY e \"%1\">]><R><V>&e;</V></R>").arg(QString::fromLatin1(Secret));
    EXPECT_EQ(LoadXMLRoot(doc).firstChildElement(QStringLiteral("V")).text(), QString::fromLatin1(Secret));
}

TEST_F(XmlEntitiesTest, TextHelpersLoadNoExternalEntity)
{
    for (const QString &doc : Documents()) {
        const qsizetype start = doc.indexOf(QStringLiteral("<V>")) + 3;
        qsizetype pos = start;
        QString text;
        try {
            ReadXMLText(doc, pos, text);
            ExpectNoLeak(QStringLiteral("ReadXMLText"), text, doc);
        } catch (const Exception &e) {
            ExpectNoLeak(QStringLiteral("ReadXMLText error"), e.Message(), doc);
        }
        QString cdata;
        EXPECT_TRUE(ExtractCDATAElement(doc, QStringLiteral("C"), cdata));
        EXPECT_EQ(cdata, QStringLiteral("data"));
    }
}
