// Documents nested deeper than MaxXMLDepth never reach the DOM builder,
// whose time grows with the square of the depth: a broken or hostile server
// answer of a few hundred kilobytes would otherwise hold the updater for
// minutes.
#include "common/NError.h"
#include "common/NXMLUtils.h"
#include "common/XMLUtils.h"

#include <gtest/gtest.h>

namespace {

QString nested(int depth)
{
    return QStringLiteral("<a>").repeated(depth) + QStringLiteral("</a>").repeated(depth);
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
    const QString deep = nested(MaxXMLDepth + 1);
    EXPECT_TRUE(LoadXMLElement(deep, false).isNull());
    try {
        LoadXMLElement(deep, true);
        ADD_FAILURE() << "no error for a document nested too deep";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error loading XML:\r\n"))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("nested"))) << e.Message().toStdString();
    }
    EXPECT_THROW(LoadXMLRoot(deep), EDOMParseError);
}

TEST(XMLDepth, DeepServerAnswerBecomesAPlainServerError)
{
    const QString answer = nested(50000);
    const ENError error = ENError::CreateFromServerResult(answer);
    EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Произошла серверная ошибка "))) << error.Code();
    EXPECT_EQ(error.ResponseData(), answer);
}
