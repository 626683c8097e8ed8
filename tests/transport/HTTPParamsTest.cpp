#include "server/transport/HTTPParams.h"

#include <QDateTime>

#include <gtest/gtest.h>

TEST(HTTPParams, EncodeParamsWritesPairsInInsertionOrder)
{
    TfxHttpParams params;
    params.SetParam(QStringLiteral("a"), QStringLiteral("x y"));
    params.SetParam(QStringLiteral("b"), QVariant());
    params.SetParam(QStringLiteral("c"), QStringLiteral("ä&"));
    EXPECT_EQ(params.EncodeParams(), QStringLiteral("a=x%20y&b&c=ä%26"));

    // A name set again keeps its place, whatever its case; an empty name
    // contributes only its value.
    params.SetParam(QStringLiteral("A"), 5);
    params.SetParam(QString(), QStringLiteral("v"));
    EXPECT_EQ(params.FCount, 4);
    EXPECT_EQ(params.EncodeParams(), QStringLiteral("a=5&b&c=ä%26=v"));

    int index = -1;
    EXPECT_TRUE(params.IndexOfParam(QStringLiteral("C"), index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(params.IndexOfParam(QStringLiteral("d"), index));
}

TEST(HTTPParams, AddParamsMergesAndCapacityGrowsByEight)
{
    TfxHttpParams base;
    base.SetParam(QStringLiteral("method"), QStringLiteral("job_start"));
    base.SetParam(QStringLiteral("sessionid"), QStringLiteral("0"));
    TfxHttpParams extra;
    extra.SetParam(QStringLiteral("SESSIONID"), QStringLiteral("42"));
    for (int i = 0; i < 8; ++i)
        extra.SetParam(QStringLiteral("p%1").arg(i), i);
    base.AddParams(extra);
    EXPECT_EQ(base.FCount, 10);
    EXPECT_EQ(base.FParams.size(), 16u);
    EXPECT_TRUE(base.EncodeParams().startsWith(QStringLiteral("method=job%5Fstart&sessionid=42&p0=0&p1=1")));

    base.ClearParams();
    EXPECT_EQ(base.FCount, 0);
    EXPECT_EQ(base.EncodeParams(), QString());
}

TEST(HTTPParams, URLEncodeEscapesExactlyTheAsciiPunctuation)
{
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral(" !\"#$%&'()*+,-./"), QStringLiteral("%20%21%22%23%24%25%26%27%28%29%2A%2B%2C%2D%2E%2F")},
        {QStringLiteral(":;<=>?@[\\]^_`{|}~"), QStringLiteral("%3A%3B%3C%3D%3E%3F@%5B%5C%5D%5E%5F%60%7B%7C%7D%7E")},
        {QStringLiteral("AZaz09"), QStringLiteral("AZaz09")},
        // Controls, DEL and everything above stay as they are.
        {QStringLiteral("a\r\nb\x7f"), QStringLiteral("a\r\nb\x7f")},
        {QStringLiteral("Привет, мир"), QStringLiteral("Привет%2C%20мир")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(URLEncode(c.in), c.out) << c.in.toStdString();
}

TEST(HTTPParams, DateTimeToParamShowsOnlyThePartsPresent)
{
    const TDateTime day = EncodeDate(2024, 3, 5);
    const struct {
        TDateTime value;
        QString text;
    } cases[] = {
        {day, QStringLiteral("2024-03-05")},
        {day + EncodeTime(14, 7, 9, 45), QStringLiteral("2024-03-05T14:07:09.045")},
        {0.5, QStringLiteral("12:00:00.000")},
        {0.0, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DateTimeToParam(c.value), c.text) << c.value;

    // A date-time value in a parameter list is written in that form, unescaped.
    TfxHttpParams params;
    params.SetParam(QStringLiteral("d"), DateTimeToQDateTime(day + EncodeTime(14, 7, 9, 45)));
    EXPECT_EQ(params.EncodeParams(), QStringLiteral("d=2024-03-05T14:07:09.045"));
}
