// Documents nested deeper than MaxXMLDepth, or with an element of more than
// MaxXMLAttributes attributes, never reach Qt's parsers, whose time grows with
// the square of either: a broken or hostile server answer of a few hundred
// kilobytes would otherwise hold the updater for minutes.
#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "common/XMLUtils.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

namespace {

QString nested(int depth)
{
    return QStringLiteral("<a>").repeated(depth) + QStringLiteral("</a>").repeated(depth);
}

// An element "e" with count attributes, inside a root "r".
QString attributed(int count)
{
    QString attributes;
    for (int i = 0; i < count; ++i)
        attributes += QStringLiteral(" a%1=\"v\"").arg(i);
    return QStringLiteral("<r>\n  <e%1/>\n</r>").arg(attributes);
}

void expectRefusedLikeMalformed(const QString &text, const QString &inReason)
{
    EXPECT_TRUE(LoadXMLElement(text, false).isNull());
    const QString message = messageOf<Exception>([&] { LoadXMLElement(text, true); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Error loading XML:\r\n"))) << message.toStdString();
    EXPECT_TRUE(message.contains(inReason)) << message.toStdString();
    EXPECT_THROW(LoadXMLRoot(text), EDOMParseError);
}

} // namespace

TEST(XMLDepth, DocumentsUpToTheLimitParse)
{
    EXPECT_EQ(LoadXMLElement(nested(MaxXMLDepth), true).tagName(), QStringLiteral("a"));
    EXPECT_EQ(LoadXMLRoot(nested(MaxXMLDepth)).tagName(), QStringLiteral("a"));
    // Many elements side by side are no nesting.
    EXPECT_FALSE(LoadXMLElement(QStringLiteral("<r>") + QStringLiteral("<a/>").repeated(5000) + QStringLiteral("</r>"), false).isNull());
}

TEST(XMLDepth, DeeperDocumentsFailAsMalformedOnes)
{
    expectRefusedLikeMalformed(nested(MaxXMLDepth + 1), QStringLiteral("nested"));
}

TEST(XMLDepth, DeepServerAnswerBecomesAPlainServerError)
{
    const QString answer = nested(50000);
    const ENError error = ENError::CreateFromServerResult(answer);
    EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Произошла серверная ошибка "))) << error.Code();
    EXPECT_EQ(error.ResponseData(), answer);
}

TEST(XMLAttributes, ElementsUpToTheLimitParse)
{
    EXPECT_EQ(LoadXMLRoot(attributed(MaxXMLAttributes)).firstChildElement().attributes().size(), MaxXMLAttributes);
    // Signs that are no attributes: in values, text, CDATA, comments and
    // instructions, spread over many elements.
    const QString signs = QStringLiteral("=").repeated(3 * MaxXMLAttributes);
    const QString text = QStringLiteral("<?pi %1?><r v=\"%1\" w='>%1'><!-- %1 --><![CDATA[<x %1>]]>%1")
                             .arg(signs)
                         + QStringLiteral("<e a=\"1\" b=\"2\"/>").repeated(2 * MaxXMLAttributes) + QStringLiteral("</r>");
    EXPECT_EQ(LoadXMLElement(text, true).attribute(QStringLiteral("v")), signs);
}

TEST(XMLAttributes, MoreAttributesFailAsMalformedWithTheirPlace)
{
    const QString text = attributed(MaxXMLAttributes + 1);
    expectRefusedLikeMalformed(text, QStringLiteral("attributes"));
    QString reason;
    int line = 0, column = 0;
    EXPECT_FALSE(CheckXMLLimits(text, reason, line, column));
    EXPECT_EQ(line, 2);
    EXPECT_EQ(column, 3);
    // Not even the depth check's stream reader sees such a text.
    EXPECT_FALSE(CheckXMLLimits(attributed(20000) + nested(MaxXMLDepth + 1), reason, line, column));
    EXPECT_TRUE(reason.contains(QStringLiteral("attributes"))) << reason.toStdString();
}

TEST(XMLAttributes, AttributeHeavyServerAnswerBecomesAPlainServerError)
{
    const QString answer = attributed(20000);
    const ENError error = ENError::CreateFromServerResult(answer);
    EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Произошла серверная ошибка "))) << error.Code();
}
