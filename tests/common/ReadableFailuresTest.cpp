// A failing comparison of Qt values prints their text. This file includes no
// printer header: the printers reach every test file through the build.
#include <QMap>
#include <QString>
#include <QStringList>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

TEST(ReadableFailures, QtValuesPrintAsText)
{
    EXPECT_EQ(testing::PrintToString(QString::fromUtf8("Обновление")), "\"Обновление\"");
    EXPECT_EQ(testing::PrintToString(QStringList({QStringLiteral("a"), QStringLiteral("b c")})), "{\"a\", \"b c\"}");
    EXPECT_EQ(testing::PrintToString(QMap<QString, int>({{QStringLiteral("Grid.ocx"), 2}})), "{Grid.ocx=2}");
}

TEST(ReadableFailures, AFailedComparisonNamesBothLists)
{
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringList({QStringLiteral("/PREFIX:T")}), QStringList({QStringLiteral("<not started>")})),
                            "{\"<not started>\"}");
}
