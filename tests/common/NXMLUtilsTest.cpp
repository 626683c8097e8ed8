/*
 * Checks two families of XML helpers. One works on a DOM tree, finding children, reading
 * attributes and writing CDATA values; the other scans raw text for values without building a
 * tree. The tree tests parse a small document with LoadXMLRoot(), call a helper and compare the
 * result, the saved text or a reread copy. Child names are matched without regard to case,
 * attribute names exactly. Helpers with an output argument clear it when nothing is found, which
 * tests show by starting from a stale value.
 */
#include "common/NXMLUtils.h"
#include "base/Exception.h"
#include "support/TestPrint.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

namespace {

QString xmlOf(const QDomNode &node)
{
    QString text;
    QTextStream stream(&text);
    // An indent of -1 adds no line breaks or spaces, so the result can be compared as an exact
    // string.
    node.save(stream, -1);
    return text;
}

} // namespace

TEST(XMLRoot, NewRootMakesAVersionedDocument)
{
    TXMLRoot root = NewXMLRoot(QStringLiteral("TASK"));
    SetChildCDATAValue(root, QStringLiteral("param"), QStringLiteral("x"));
    // The declaration comes from NewXMLRoot() and keeps its line break even in the compact form.
    EXPECT_EQ(root.ownerDocument().toString(-1), QStringLiteral("<?xml version=\"1.0\"?>\n<TASK><param><![CDATA[x]]></param></TASK>"));
}

TEST(XMLRoot, TextWithoutAnElementShowsItsStart)
{
    const QString longText = QString(300, QLatin1Char('z'));
    // Plain text is reported as a missing root, not as a parse error, and the message quotes at
    // most the first 100 of the 300 characters.
    EXPECT_EQ(messageOf<Exception>([&] { LoadXMLRoot(longText); }),
              QStringLiteral("XML format error: root not found!\r\r") + longText.left(100));
    // A comment is well formed but is not an element, so there is still no root.
    EXPECT_EQ(messageOf<Exception>([] { LoadXMLRoot(QStringLiteral("<!-- only -->")); }),
              QStringLiteral("XML format error: root not found!\r\r<!-- only -->"));
    EXPECT_EQ(messageOf<Exception>([] { LoadXMLRoot(QString()); }), QStringLiteral("XML format error: root not found!\r\r"));
    const QString parseError = messageOf<EDOMParseError>([] { LoadXMLRoot(QStringLiteral("<a>\n<b></a>")); });
    EXPECT_TRUE(parseError.contains(QStringLiteral("Line: 2"))) << parseError.toStdString();
    // The declaration and the comment ahead of the root are passed over.
    EXPECT_EQ(LoadXMLRoot(QStringLiteral("<?xml version=\"1.0\"?><!--c--><R/>")).tagName(), QStringLiteral("R"));
}

TEST(ChildNodes, FindIgnoresCaseAndGetRaisesWithTheName)
{
    const TXMLRoot root = LoadXMLRoot(QStringLiteral("<r>t<Item v=\"1\"/><ITEM v=\"2\"/></r>"));
    QDomElement child;
    // Both children match without regard to case, and the first in document order is taken.
    ASSERT_TRUE(FindChildNode(root, QStringLiteral("ITEM"), child));
    EXPECT_EQ(child.attribute(QStringLiteral("v")), QStringLiteral("1"));
    EXPECT_FALSE(FindChildNode(root, QStringLiteral("none"), child));
    // A failed search also clears the output, so the element of the earlier hit cannot be used by
    // mistake.
    EXPECT_TRUE(child.isNull());
    EXPECT_EQ(messageOf<Exception>([&] { GetChildNode(root, QStringLiteral("PARAMS")); }),
              QStringLiteral("XML format error: child node with name \"PARAMS\" not found"));
}

TEST(ChildCDATA, SetFollowsTheReplacementRules)
{
    // A missing child is created, an empty one is filled, a sole CDATA section is replaced, and
    // several children are all removed first. An existing element keeps its own spelling, here
    // "V".
    struct Case {
        const char *before;
        const char *after;
    } cases[] = {
        {"<r/>", "<r><v><![CDATA[new]]></v></r>"},
        {"<r><V><![CDATA[old]]></V></r>", "<r><V><![CDATA[new]]></V></r>"},
        {"<r><v/></r>", "<r><v><![CDATA[new]]></v></r>"},
        {"<r><v>a<b/><![CDATA[c]]></v></r>", "<r><v><![CDATA[new]]></v></r>"},
        // A sole child of another kind stays; the section follows it.
        {"<r><v>old</v></r>", "<r><v>old<![CDATA[new]]></v></r>"},
        {"<r><v><x/></v></r>", "<r><v><x/><![CDATA[new]]></v></r>"},
    };
    for (const Case &c : cases) {
        TXMLRoot root = LoadXMLRoot(QString::fromLatin1(c.before));
        SetChildCDATAValue(root, QStringLiteral("v"), QStringLiteral("new"));
        EXPECT_EQ(xmlOf(root), QString::fromLatin1(c.after)) << c.before;
    }
}

TEST(ChildCDATA, ValueHoldingTheSectionEndCannotInjectMarkup)
{
    // "]]>" ends a CDATA section, so written as it stands this value would close the section early
    // and <evil/> would become a real element.
    const QString hostile = QStringLiteral("a]]><evil/>]]>b");
    // The two documents take the two ways of writing a value, creating the child and replacing its
    // old section.
    for (const char *start : {"<r/>", "<r><v><![CDATA[old]]></v></r>"}) {
        TXMLRoot root = LoadXMLRoot(QString::fromLatin1(start));
        SetChildCDATAValue(root, QStringLiteral("v"), hostile);
        // The tree in memory would not show a break in the markup; it appears only after saving
        // and parsing again.
        const TXMLRoot reread = LoadXMLRoot(root.ownerDocument().toString(-1));
        EXPECT_TRUE(reread.elementsByTagName(QStringLiteral("evil")).isEmpty()) << start;
        EXPECT_EQ(GetChildCDATAValue(reread, QStringLiteral("v")).toString(), hostile) << start;
    }
}

TEST(ChildCDATA, AppendedElementComesBesideAnExistingOneAndKeepsItsText)
{
    const QString hostile = QStringLiteral("a]]><evil/>]]>b");
    TXMLRoot root = LoadXMLRoot(QStringLiteral("<r><v><![CDATA[old]]></v></r>"));
    // Unlike SetChildCDATAValue(), this adds a new element even when one of that name exists.
    const QDomElement added = AppendCDATAElement(root, QStringLiteral("v"), hostile);
    EXPECT_EQ(added.parentNode(), root);
    const TXMLRoot reread = LoadXMLRoot(root.ownerDocument().toString(-1));
    EXPECT_TRUE(reread.elementsByTagName(QStringLiteral("evil")).isEmpty());
    const QDomNodeList values = reread.elementsByTagName(QStringLiteral("v"));
    // Fatal, because both items are read next.
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(GetCDATAText(values.at(0)), QStringLiteral("old"));
    EXPECT_EQ(GetCDATAText(values.at(1)), hostile);

    // A null parent raises an error instead of silently losing the value.
    EXPECT_THROW(AppendCDATAElement(QDomElement(), QStringLiteral("v"), hostile), EAssertionFailed);
}

TEST(ChildCDATA, GetAnswersNullEmptyOrTheJoinedSections)
{
    // Text outside the CDATA sections is ignored: <a> yields an empty value, and <b> yields "xy"
    // without the "-" between its sections.
    const TXMLRoot root = LoadXMLRoot(QStringLiteral("<r><a>text</a><b><![CDATA[x]]>-<![CDATA[y]]></b></r>"));
    EXPECT_TRUE(GetChildCDATAValue(root, QStringLiteral("none")).isNull());
    const QVariant empty = GetChildCDATAValue(root, QStringLiteral("a"));
    // An existing child without CDATA gives an empty value that is not null, so callers can tell
    // it from a missing child.
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.toString(), QString());
    EXPECT_EQ(GetChildCDATAValue(root, QStringLiteral("B")).toString(), QStringLiteral("xy"));
}

TEST(ChildCDATA, AnElementWithoutItsDocumentRaisesInsteadOfDroppingTheValue)
{
    QDomElement orphan;
    {
        const TXMLRoot root = NewXMLRoot(QStringLiteral("TASK"));
        // Only the element is copied. The root goes out of scope at the end of this block, and the
        // element is left without the document needed to create new nodes.
        orphan = root;
    }
    EXPECT_THROW(SetChildCDATAValue(orphan, QStringLiteral("v"), 1), EAssertionFailed);
}

TEST(Attributes, GettersAnswerPresenceAndDefaults)
{
    const TXMLRoot node = LoadXMLRoot(QStringLiteral("<item NAME=\"CLIENT\" EMPTY=\"\"/>"));
    QVariant value;
    EXPECT_TRUE(GetAttr(node, QStringLiteral("NAME"), value));
    EXPECT_EQ(value.toString(), QStringLiteral("CLIENT"));
    // Attribute names are case-sensitive, and the miss sets the value of the earlier hit back to
    // null.
    EXPECT_FALSE(GetAttr(node, QStringLiteral("name"), value));
    EXPECT_TRUE(value.isNull());

    QString text = QStringLiteral("stale");
    // A present but empty attribute counts as found here, while GetAttrNonEmpty() below answers
    // false for it.
    EXPECT_TRUE(GetAttrText(node, QStringLiteral("EMPTY"), text));
    EXPECT_EQ(text, QString());
    EXPECT_FALSE(GetAttrNonEmpty(node, QStringLiteral("EMPTY"), text));
    EXPECT_TRUE(GetAttrNonEmpty(node, QStringLiteral("NAME"), text));
    EXPECT_FALSE(GetAttrText(node, QStringLiteral("MISSING"), text));

    EXPECT_EQ(GetAttrRequired(node, QStringLiteral("NAME")).toString(), QStringLiteral("CLIENT"));
    // The message names both the element and the attribute.
    EXPECT_EQ(messageOf<Exception>([&] { GetAttrRequired(node, QStringLiteral("REQUIRED")); }),
              QStringLiteral("XMLPr: XML node \"item\" has no attribute \"REQUIRED\""));
    EXPECT_EQ(GetAttrDef(node, QStringLiteral("MISSING"), 5).toInt(), 5);
    // The stored text wins over the default, even though the default is a number.
    EXPECT_EQ(GetAttrDef(node, QStringLiteral("NAME"), 5).toString(), QStringLiteral("CLIENT"));
}

TEST(ChildValues, ReadTextAndCDATAChildren)
{
    const TXMLRoot root = LoadXMLRoot(QStringLiteral("<r><a>text</a><b><![CDATA[c d]]></b><c/><d>x<e>y</e></d></r>"));
    // An empty element is found with empty text, a missing one is not found. For "d" the text of
    // nested elements is joined in, so "x" and "y" give "xy".
    struct Case {
        const char *name;
        bool found;
        const char *text;
    } cases[] = {{"a", true, "text"}, {"B", true, "c d"}, {"c", true, ""}, {"d", true, "xy"}, {"z", false, ""}};
    for (const Case &c : cases) {
        // The stale start value shows that the output is overwritten in every row, including the
        // one that finds nothing.
        QString text = QStringLiteral("stale");
        EXPECT_EQ(GetChildNodeText(root, QString::fromLatin1(c.name), text), c.found) << c.name;
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.name;
    }
    QVariant value;
    EXPECT_FALSE(GetChildNodeValue(root, QStringLiteral("z"), value));
    EXPECT_TRUE(value.isNull());
}

TEST(ChildElements, VisitsOnlyElementsInOrder)
{
    // Text, a comment and a CDATA section stand between the elements, so each step of the loop has
    // something to skip.
    const TXMLRoot root = LoadXMLRoot(QStringLiteral("<r>t<a/><!--c--><b/>u<![CDATA[v]]><c/>w</r>"));
    QStringList names;
    for (const QDomElement &child : ChildElements(root))
        names << child.tagName();
    EXPECT_EQ(names, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    int count = 0;
    for (const QDomElement &child : ChildElements(LoadXMLRoot(QStringLiteral("<r>only text</r>")))) {
        Q_UNUSED(child);
        ++count;
    }
    EXPECT_EQ(count, 0);
}

TEST(TextExtraction, BetweenValAndInt)
{
    const QString answer = QStringLiteral("<r job_id=\"42\" ok=\"x1\"/>");
    QString value = QStringLiteral("stale");
    // Returns what lies between the start mark and the next end mark, without either mark.
    EXPECT_TRUE(ExtractBetween(answer, QStringLiteral("job_id=\""), QStringLiteral("\""), value));
    EXPECT_EQ(value, QStringLiteral("42"));
    EXPECT_FALSE(ExtractBetween(answer, QStringLiteral("none=\""), QStringLiteral("\""), value));
    EXPECT_EQ(value, QString());
    // A start mark without a later end mark counts as not found.
    EXPECT_FALSE(ExtractBetween(answer, QStringLiteral("job_id=\""), QStringLiteral("#"), value));
    EXPECT_EQ(ExtractInt(answer, QStringLiteral("job_id=\""), QStringLiteral("\"")), 42);
    // Where ExtractBetween() answers false, this one raises.
    EXPECT_EQ(messageOf<Exception>([&] { ExtractVal(answer, QStringLiteral("none=\""), QStringLiteral("\"")); }),
              QStringLiteral("XMLPr.ExtractVal:\rXML format error!"));
    // A value that is found but is not a number raises a conversion error, distinct from the
    // format error for missing marks.
    EXPECT_EQ(messageOf<EConvertError>([&] { ExtractInt(answer, QStringLiteral("ok=\""), QStringLiteral("\"")); }),
              QStringLiteral("'x1' is not a valid integer value"));
}

TEST(TextExtraction, ReadXMLTextDecodesAndJoins)
{
    // Reading goes from the start position to the next "<" that does not open a CDATA section, or
    // to the end of the text. In the first row the entities take up 27 characters before "<tail",
    // so the position ends at 27. References that are unknown, in the wrong case, zero or a lone
    // surrogate stay as written.
    struct Case {
        const char *text;
        qsizetype start;
        const char *result;
        qsizetype end;
    } cases[] = {
        {"a&amp;b&lt;&gt;&quot;&apos;<tail", 0, "a&b<>\"'", 27},
        {"x<![CDATA[<&>]]>y</R>", 0, "x<&>y", 17},
        {"&#65;&#x42;&#X43;&#1025;", 0, "ABC\xD0\x81", 24},
        {"&unknown;&AMP;&#0;&#xD800;", 0, "&unknown;&AMP;&#0;&#xD800;", 26},
        // Everything from "&" to the next ";" is decoded as one piece.
        {"&a &amp;b", 0, "&a &b", 9},
        {"<R>abc", 3, "abc", 6},
        {"<x/>", 0, "", 0},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        qsizetype pos = c.start;
        // The ">" already in the result must survive, because decoded text is appended and not
        // assigned.
        QString result = QStringLiteral(">");
        ReadXMLText(text, pos, result);
        EXPECT_EQ(result, QStringLiteral(">") + QString::fromUtf8(c.result)) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
    // An ampersand with no later ";" and an unclosed CDATA section raise, whereas an unknown but
    // complete reference is merely kept.
    for (const char *bad : {"a & b", "x<![CDATA[never closed"}) {
        qsizetype pos = 0;
        QString result;
        EXPECT_EQ(messageOf<Exception>([&] { ReadXMLText(QString::fromLatin1(bad), pos, result); }),
                  QStringLiteral("Invalid XML format"))
            << bad;
    }
}

TEST(TextExtraction, HTMLNamedReferencesCoverTheHTML4Set)
{
    EXPECT_EQ(HTMLDecode(u"&nbsp;&copy;&laquo;&raquo;&ndash;&mdash;&euro;&thetasym;&hellip;&Omega;&yuml;&zwj;"),
              QString::fromUtf8("\u00A0\u00A9\u00AB\u00BB\u2013\u2014\u20AC\u03D1\u2026\u03A9\u00FF\u200D"));
    // U+1F600 needs two UTF-16 units. 1114112 is 0x110000, one past the last Unicode code point,
    // so it stays as text, and so does "&amp" without its semicolon.
    EXPECT_EQ(HTMLDecode(u"&#x1F600;&#1114112;&amp"), QString::fromUcs4(U"\U0001F600") + QStringLiteral("&#1114112;&amp"));
}

TEST(TextExtraction, CDATAElementJoinsSectionsAndChecksTheClose)
{
    QString value;
    // The element is found behind another one, and the entity between the two sections is decoded
    // into the joined value.
    EXPECT_TRUE(ExtractCDATAElement(QStringLiteral("<X/><R><![CDATA[x]]>&amp;<![CDATA[y]]></R>"), QStringLiteral("R"), value));
    EXPECT_EQ(value, QStringLiteral("x&y"));
    EXPECT_EQ(messageOf<Exception>([&] {
                  // The sections are complete but the closing tag is missing.
                  ExtractCDATAElement(QStringLiteral("<R><![CDATA[x]]>"), QStringLiteral("R"), value);
              }),
              QStringLiteral("Invalid XML format"));
    EXPECT_EQ(messageOf<Exception>([&] {
                  // After the sections only the element's own closing tag is accepted, not another
                  // element.
                  ExtractCDATAElement(QStringLiteral("<R><![CDATA[x]]><S/></R>"), QStringLiteral("R"), value);
              }),
              QStringLiteral("Invalid XML format"));
    value = QStringLiteral("stale");
    // The content must begin with a CDATA section. Starting with plain text is not an error but
    // simply not a match, and the output is cleared.
    EXPECT_FALSE(ExtractCDATAElement(QStringLiteral("<R>x<![CDATA[y]]></R>"), QStringLiteral("R"), value));
    EXPECT_EQ(value, QString());
}

TEST(LineBreaks, NormalizeLineBreaksAddsMissingCarriageReturns)
{
    // Only a line feed without a carriage return before it gets one, so "\r\n" is not doubled and
    // a second pass would change nothing. A lone "\r" is left alone.
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {{"a\r\nb", "a\r\nb"}, {"a\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"}, {"a\rb", "a\rb"}, {"", ""}};
    for (const Case &c : cases)
        EXPECT_EQ(NormalizeLineBreaks(QString::fromLatin1(c.text)), QString::fromLatin1(c.expected)) << c.text;
}
