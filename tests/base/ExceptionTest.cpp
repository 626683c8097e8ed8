#include "base/Exception.h"
#include "support/ErrorText.h"

#include <gtest/gtest-spi.h>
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

// The raise helpers of the tests must fail a test whose call raises nothing
// or the wrong class; otherwise every expectation built on them passes idly.
TEST(Exception, RaiseHelpersFailWhenNothingOrAnotherClassIsRaised)
{
    EXPECT_EQ(messageOf<EConvertError>([] { throw EConvertError(QStringLiteral("bad")); }), QStringLiteral("bad"));
    EXPECT_NONFATAL_FAILURE(messageOf<EConvertError>([] {}), "nothing raised");
    EXPECT_NONFATAL_FAILURE(messageOf<EConvertError>([] { throw EInOutError(QStringLiteral("io")); }),
                            "another exception raised: EInOutError: io");
    EXPECT_NONFATAL_FAILURE(raisedBy<EConvertError>([] { throw std::runtime_error("std"); }),
                            "another exception raised: std::exception: std");
    EXPECT_EQ(errorOf([] { throw EInOutError(QStringLiteral("io")); }), QStringLiteral("EInOutError: io"));
    EXPECT_NONFATAL_FAILURE(errorOf([] {}), "nothing raised");
}
