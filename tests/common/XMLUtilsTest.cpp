/*
 * Checks how XML text becomes a DOM tree and how elements, CDATA and line-break entities are then
 * found or replaced. LoadXMLElement takes a flag that chooses between an exception and a null
 * element for malformed text, while LoadXMLRoot throws EDOMParseError. The search tests load a
 * small document first and walk it with the helpers. Those helpers also get null elements, because
 * a failed lookup answers with one and callers may pass it straight on.
 */
#include "common/XMLUtils.h"
#include "base/Exception.h"
#include "common/NXMLUtils.h"
#include "support/TestPrint.h"
#include "support/ErrorText.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(LoadXMLElement, ReportsTheParserReasonOrAnswersNull)
{
    const QString error = errorOf([] { LoadXMLElement(QString(), true); });
    const QString start = QStringLiteral("Exception: Error loading XML:\r\n");
    EXPECT_TRUE(error.startsWith(start)) << error.toStdString();
    // Something must follow the fixed prefix, or the message would give no reason for the failure.
    EXPECT_GT(error.size(), start.size());
    EXPECT_TRUE(LoadXMLElement(QString(), false).isNull());
    EXPECT_TRUE(LoadXMLElement(QStringLiteral("<a><b></a>"), false).isNull());
}

TEST(LoadXMLElement, RootKeepsItsDocumentForWriting)
{
    TXMLRoot root = LoadXMLElement(QStringLiteral("<RESOURCELIST><RESOURCE NAME=\"UPDATER\"/></RESOURCELIST>"), true);
    ASSERT_EQ(root.tagName(), QStringLiteral("RESOURCELIST"));
    // A bare QDomElement outliving its QDomDocument loses the document; the
    // returned root must not.
    QDomElement added = root.ownerDocument().createElement(QStringLiteral("RESOURCE"));
    ASSERT_FALSE(added.isNull());
    root.appendChild(added);
    // An indent of -1 adds no line breaks or spaces, so the written document can be compared as
    // one exact string.
    EXPECT_EQ(root.ownerDocument().toString(-1),
              QStringLiteral("<RESOURCELIST><RESOURCE NAME=\"UPDATER\"/><RESOURCE/></RESOURCELIST>"));
}

TEST(XMLParsing, ExternalEntitiesAreNotLoaded)
{
    QTemporaryDir dir;
    const QString secretFile = dir.filePath(QStringLiteral("secret.txt"));
    QFile file(secretFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file really exists with this content, so a parser that followed the entity would bring
    // the word into the tree.
    file.write("TOPSECRET");
    file.close();
    const QString text = QStringLiteral("<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://%1\">]><r>a&ext;b<c/></r>").arg(secretFile);

    const TXMLRoot viaElement = LoadXMLElement(text, false);
    ASSERT_FALSE(viaElement.isNull());
    // The unresolved reference contributes no text: the "a" before it and the "b" after it simply
    // join.
    EXPECT_EQ(viaElement.text(), QStringLiteral("ab"));
    EXPECT_FALSE(viaElement.ownerDocument().toString().contains(QStringLiteral("TOPSECRET")));
    // Either outcome will do here, a parsed tree or an exception, as long as neither the text nor
    // the message carries the file's content.
    try {
        const TXMLRoot viaRoot = LoadXMLRoot(text);
        EXPECT_FALSE(viaRoot.text().contains(QStringLiteral("TOPSECRET")));
    } catch (const Exception &e) {
        EXPECT_FALSE(e.Message().contains(QStringLiteral("TOPSECRET")));
    }
}

TEST(XMLParsing, NestedEntityExpansionIsRefused)
{
    QString text = QStringLiteral("<!DOCTYPE r [<!ENTITY e0 \"xxxxxxxxxx\">");
    // Each entity refers ten times to the one before. e0 is 10 characters, e1 is 100, and so e9
    // would expand to 10^10 characters from a document of well under a kilobyte.
    for (int i = 1; i < 10; ++i)
        text += QStringLiteral("<!ENTITY e%1 \"%2\">").arg(i).arg(QStringLiteral("&e%1;").arg(i - 1).repeated(10));
    text += QStringLiteral("]><r>&e9;</r>");
    EXPECT_TRUE(LoadXMLElement(text, false).isNull());
    EXPECT_THROW(LoadXMLRoot(text), EDOMParseError);
}

TEST(ElementSearch, ChildLookupIsCaseSensitiveAndSiblingsMatchByName)
{
    const TXMLRoot root = LoadXMLElement(
        QStringLiteral("<r>text<!--c--><ITEM n=\"1\"/><other/><ITEM n=\"2\"/><item n=\"3\"/><ITEM n=\"4\"/></r>"), true);
    // The lower-case element is found although two upper-case ones stand before it.
    EXPECT_TRUE(FindChildElement(root, QStringLiteral("item")).attribute(QStringLiteral("n")) == QStringLiteral("3"));
    EXPECT_TRUE(FindChildElement(root, QStringLiteral("Item")).isNull());
    EXPECT_TRUE(FindChildElement(QDomElement(), QStringLiteral("ITEM")).isNull());
    // The text and the comment at the start of the root are nodes but not elements, so they are
    // skipped.
    EXPECT_EQ(FirstChildElement(root).attribute(QStringLiteral("n")), QStringLiteral("1"));
    EXPECT_TRUE(FirstChildElement(QDomElement()).isNull());

    QStringList visited;
    // The next sibling is sought by the name of the element passed in: from n=2 the walk passes
    // over "item" and lands on n=4, and a null element ends it.
    for (QDomElement e = FindChildElement(root, QStringLiteral("ITEM")); !e.isNull(); e = NextSiblingElement(e))
        visited << e.attribute(QStringLiteral("n"));
    EXPECT_EQ(visited, QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")}));
    EXPECT_TRUE(NextSiblingElement(QDomElement()).isNull());
}

TEST(CDATA, OnlyDirectSectionsCountAndTheSearchGoesDeep)
{
    // The first MESSAGE in document order lies inside A and wins over the root's own child
    // MESSAGE. Of its content, the plain "t" and the section inside x are left out; the two direct
    // sections are joined with the space that opens the second.
    const TXMLRoot root = LoadXMLElement(QStringLiteral("<ERROR><A><MESSAGE>t<![CDATA[one]]><x><![CDATA[no]]></x>"
                                                        "<![CDATA[ two]]></MESSAGE></A><MESSAGE><![CDATA[later]]>"
                                                        "</MESSAGE><EMPTY>text</EMPTY></ERROR>"),
                                         true);
    EXPECT_EQ(GetChildCDATA(root, QStringLiteral("MESSAGE")), QStringLiteral("one two"));
    EXPECT_EQ(GetChildCDATA(root, QStringLiteral("EMPTY")), QString());
    EXPECT_EQ(GetChildCDATA(root, QStringLiteral("NONE")), QString());
    EXPECT_EQ(GetChildCDATA(QDomElement(), QStringLiteral("MESSAGE")), QString());
    EXPECT_EQ(GetCDATAText(root.firstChildElement().firstChildElement()), QStringLiteral("one two"));
}

TEST(LineBreakEntities, AreReplacedInOnePass)
{
    // The cases fit one rule: &#13; vanishes and &#10; becomes the chosen line break, so a lone
    // &#10; also turns into CR LF when asCRLF is set. An entity cut off before its semicolon stays
    // as text, and &#103; is not mistaken for &#10; despite the shared start.
    struct Case {
        const char *text;
        bool asCRLF;
        const char *expected;
    } cases[] = {
        {"a&#13;&#10;b", true, "a\r\nb"},
        {"a&#13;&#10;b", false, "a\nb"},
        {"&#10;&#10;", true, "\r\n\r\n"},
        {"x&#13;", false, "x"},
        {"x&#1", true, "x&#1"},
        {"x&#10", true, "x&#10"},
        {"&#12;&#103;", true, "&#12;&#103;"},
        {"plain", true, "plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReplaceLineBreakEntities(QString::fromLatin1(c.text), c.asCRLF), QString::fromLatin1(c.expected))
            << c.text;
}

TEST(FindDescendantElements, EveryNamedElementBelowTheRootInDocumentOrder)
{
    // The root is itself a FILE but is not among its own descendants. A match does not end the
    // descent: n=2 sits inside n=1 and follows it.
    const TXMLRoot root = LoadXMLElement(QStringLiteral("<FILE n='root'><A><FILE n='1'><FILE n='2'/></FILE>text</A>"
                                                       "<B><C/></B><FILE n='3'/><file n='other case'/></FILE>"),
                                         true);
    QStringList found;
    for (const QDomElement &file : FindDescendantElements(root, QStringLiteral("FILE")))
        found << file.attribute(QStringLiteral("n"));
    EXPECT_EQ(found, QStringList({"1", "2", "3"}));
    EXPECT_EQ(FindDescendantElement(root, QStringLiteral("FILE")).attribute(QStringLiteral("n")), QStringLiteral("1"));
    EXPECT_EQ(FindDescendantElement(root, QStringLiteral("C")).parentNode().nodeName(), QStringLiteral("B"));
    // The search stays below the element given: n=3 comes right after B as a sibling and is not
    // found from there.
    EXPECT_TRUE(FindDescendantElements(root.firstChildElement(QStringLiteral("B")), QStringLiteral("FILE")).isEmpty());
    EXPECT_TRUE(FindDescendantElement(root, QStringLiteral("D")).isNull());
}
