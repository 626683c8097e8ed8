/*
 * Throws a derived error and catches it as the base class, checking that class name, message and
 * what() text come through intact.
 */
#include "common/Exception.h"

#include <gtest/gtest.h>

TEST(Exception, ClassNameAndMessageTravelTogether)
{
    try {
        throw EConvertError(QStringLiteral("'x' is not a valid integer value"));
    } catch (const Exception &e) {
        EXPECT_EQ(e.ClassName(), QStringLiteral("EConvertError"));
        EXPECT_EQ(e.Message(), QStringLiteral("'x' is not a valid integer value"));
        EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
    }
}
