#include "common/Conversions.h"
#include "base/Exception.h"
#include "support/TestPrint.h"
#include "support/ErrorText.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

TEST(IsoDateTime, FormatsEachForm)
{
    const TDateTime day = EncodeDate(2019, 5, 7);
    const TDateTime time = EncodeTime(14, 3, 9, 250);
    EXPECT_EQ(FormatIsoDateTime(0), QString());
    EXPECT_EQ(FormatIsoDateTime(day), QStringLiteral("2019-05-07"));
    EXPECT_EQ(FormatIsoDateTime(day + time), QStringLiteral("2019-05-07T14:03:09.250"));
    EXPECT_EQ(FormatIsoDateTime(time), QStringLiteral("14:03:09.250"));
    EXPECT_EQ(FormatIsoDateTime(EncodeDate(1, 1, 1)), QStringLiteral("0001-01-01"));
    // Before the zero day the fraction still counts forwards.
    EXPECT_EQ(FormatIsoDateTime(-1.25), QStringLiteral("1899-12-29T06:00:00.000"));
}

TEST(IsoDateTime, ParsesEveryLengthRule)
{
    struct Case {
        const char *text;
        const char *formatted;
    } cases[] = {
        {"", ""},
        {"2019-05-07", "2019-05-07"},
        {"14:03:09.250", "14:03:09.250"},
        {"2019-05-07T14:03:09.250", "2019-05-07T14:03:09.250"},
        // The millisecond field is an integer: ".25" is 25 ms, ".2" is 2 ms.
        {"2019-05-07T14:03:09.25", "2019-05-07T14:03:09.025"},
        {"2019-05-07T14:03:09.2", "2019-05-07T14:03:09.002"},
        // 24..29 characters: cut to 23, zone suffixes and extra digits dropped.
        {"2019-05-07T14:03:09.250Z", "2019-05-07T14:03:09.250"},
        {"2019-05-07T14:03:09.250+03:00", "2019-05-07T14:03:09.250"},
        {"2019-05-07T14:03:09.2509999", "2019-05-07T14:03:09.250"},
        // Separators are not checked.
        {"2019/05/07 14-03-09,250", "2019-05-07T14:03:09.250"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatIsoDateTime(ParseIsoDateTime(QString::fromLatin1(c.text))), QString::fromLatin1(c.formatted))
            << c.text;
    EXPECT_EQ(ParseIsoDateTime(QStringLiteral("1899-12-30T00:00:00.000")), 0.0);
}

TEST(IsoDateTime, RejectsBadTextsWithTheirMessage)
{
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"2019-05-07T", "Can not convert string to TDateTime: 2019-05-07T"},
        {"2019-05-07T14:03:09.250+03:00Z", "Can not convert string to TDateTime: 2019-05-07T14:03:09.250+03:00Z"},
        {"2019-05-07T14:03:09", "Can not convert string to TDateTime: 2019-05-07T14:03:09"},
        {"5", "Can not convert string to TDateTime: 5"},
        {"2019-13-07", "Invalid argument to date encode"},
        {"2019-02-29", "Invalid argument to date encode"},
        {"0000-01-01", "Invalid argument to date encode"},
        {"20a9-05-07", "Invalid argument to date encode"},
        {"14:60:00.000", "Invalid argument to time encode"},
        {"2019-05-07T24:00:00.000", "Invalid argument to time encode"},
        {"14:03:09.-25", "Invalid argument to time encode"},
        {"14:03:09.2x5", "'2x5' is not a valid integer value"},
        {"2019-05-07T14:03:09.", "Can not convert string to TDateTime: 2019-05-07T14:03:09."},
        {"2019-05-07T14:03:09.ab", "'ab' is not a valid integer value"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(messageOf<EConvertError>([&] { ParseIsoDateTime(QString::fromLatin1(c.text)); }),
                  QString::fromLatin1(c.message))
            << c.text;
}

TEST(DateTimeValue, RoundTripsThroughQDateTimeToTheMillisecond)
{
    EXPECT_EQ(QDateTimeToDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_EQ(QDateTimeToDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    EXPECT_EQ(QDateTimeToDateTime(QDateTime()), 0.0);
    EXPECT_FALSE(DateTimeToQDateTime(std::numeric_limits<double>::quiet_NaN()).isValid());

    std::mt19937_64 random(20190507);
    const QDateTime first(QDate(1900, 1, 1), QTime(0, 0));
    const qint64 span = first.msecsTo(QDateTime(QDate(4000, 1, 1), QTime(0, 0)));
    for (int i = 0; i < 20000; ++i) {
        const QDateTime value = first.addMSecs(qint64(random() % quint64(span)));
        const TDateTime days = QDateTimeToDateTime(value);
        ASSERT_EQ(DateTimeToQDateTime(days), value) << value.toString(Qt::ISODateWithMs).toStdString();
        ASSERT_EQ(ParseIsoDateTime(FormatIsoDateTime(days)), days);
    }
}

TEST(DateTimeValue, EncodersCheckTheirFields)
{
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(messageOf<EConvertError>([] { EncodeDate(2019, 4, 31); }), QStringLiteral("Invalid argument to date encode"));
    EXPECT_EQ(messageOf<EConvertError>([] { EncodeTime(0, 0, 0, 1000); }), QStringLiteral("Invalid argument to time encode"));
    EXPECT_EQ(messageOf<EConvertError>([] { FormatIsoDateTime(std::numeric_limits<double>::infinity()); }),
              QStringLiteral("'inf' is not a valid date and time"));
}

TEST(IntegerText, ReadsAsThePlatformDoes)
{
    struct Case {
        const char *text;
        bool ok;
        int value;
    } cases[] = {
        {"12", true, 12},           {"  12", true, 12},         {"-5", true, -5},
        {"+7", true, 7},            {"$1F", true, 31},          {"0x1f", true, 31},
        {"$FFFFFFFF", true, -1},    {"2147483647", true, 2147483647},
        {"-2147483648", true, int(0x80000000u)},
        {"", false, 0},             {" ", false, 0},            {"12 ", false, 0},
        {"1.5", false, 0},          {"2147483648", false, 0},   {"abc", false, 0},
        {"$", false, 0},            {"0x", false, 0},           {"- 1", false, 0},
        {"$100000000", false, 0},
    };
    for (const Case &c : cases) {
        int value = 0;
        EXPECT_EQ(TryStrToInt(QString::fromLatin1(c.text), value), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(messageOf<EConvertError>([&] { StrToInt(QString::fromLatin1(c.text)); }),
                      QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(c.text)));
    }
    EXPECT_EQ(StrToInt64(QStringLiteral("9223372036854775807")), MaxInt64Value);
    EXPECT_EQ(StrToInt64(QStringLiteral("-9223372036854775808")), MinInt64Value);
    EXPECT_EQ(StrToInt64Def(QStringLiteral("9223372036854775808"), 7), 7);
    EXPECT_EQ(StrToIntDef(QStringLiteral("x"), -1), -1);
}

TEST(BooleanText, AcceptsNamesAndNumbers)
{
    struct Case {
        const char *text;
        bool value;
    } cases[] = {{"true", true}, {"TRUE", true}, {"False", false}, {"1", true}, {"0", false}, {"-1", true}, {"2.5", true}};
    for (const Case &c : cases)
        EXPECT_EQ(StrToBool(QString::fromLatin1(c.text)), c.value) << c.text;
    EXPECT_EQ(messageOf<EConvertError>([] { StrToBool(QStringLiteral("yes")); }),
              QStringLiteral("'yes' is not a valid boolean value"));
    EXPECT_EQ(messageOf<EConvertError>([] { StrToBool(QString()); }), QStringLiteral("'' is not a valid boolean value"));
}

TEST(VariantText, WritesThePlatformForms)
{
    EXPECT_EQ(VarToStr(QVariant()), QString());
    EXPECT_EQ(VarToStr(QVariant(true)), QStringLiteral("True"));
    EXPECT_EQ(VarToStr(QVariant(42)), QStringLiteral("42"));
    EXPECT_EQ(VarToStr(QVariant(qint64(-9000000000))), QStringLiteral("-9000000000"));
    EXPECT_EQ(VarToStr(QVariant(1.5)), QStringLiteral("1.5"));
    EXPECT_EQ(VarToStr(QVariant(1e20)), QStringLiteral("1E20"));
    EXPECT_EQ(VarToStr(QVariant(QStringLiteral("текст"))), QStringLiteral("текст"));
    EXPECT_THROW(VarToStr(QVariant(QPoint(1, 2))), EVariantError);
}

TEST(Paths, NormalizePathFollowsItsThreeSteps)
{
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"", ""},
        {"C:/Client//bin/", "C:\\Client\\bin"},
        {"\\\\host\\share\\", "\\\\host\\share"},
        {"\\", "\\"},
        {"//", "\\"},
        {"C:\\", "C:"},
        // One pass of the pair replacement: four become two, three become two.
        {"a\\\\\\\\b", "a\\\\b"},
        {"a\\\\\\b", "a\\\\b"},
        {"\\\\\\\\x", "\\\\\\x"},
        {"bin\\*.dll", "bin\\*.dll"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NormalizePath(QString::fromLatin1(c.text)), QString::fromLatin1(c.expected)) << c.text;
}

TEST(Paths, IncludeTrailingSeparator)
{
    EXPECT_EQ(IncludeTrailingSeparator(QString()), QString());
    EXPECT_EQ(IncludeTrailingSeparator(QStringLiteral("C:\\a")), QStringLiteral("C:\\a\\"));
    EXPECT_EQ(IncludeTrailingSeparator(QStringLiteral("C:\\a\\")), QStringLiteral("C:\\a\\"));
}

TEST(Checksum, StreamCRC32IsZlibsValueAndKeepsThePosition)
{
    EXPECT_EQ(StreamCRC32(nullptr), 0u);
    QByteArray empty;
    QBuffer emptyBuffer(&empty);
    emptyBuffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(StreamCRC32(&emptyBuffer), 0u);

    QByteArray check("123456789");
    QBuffer buffer(&check);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(4);
    EXPECT_EQ(StreamCRC32(&buffer), 0xCBF43926u);
    EXPECT_EQ(buffer.pos(), 4);
}

TEST(Checksum, FileCRC32OverSeveralBlocksEqualsOneShotValue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Larger than a read block and not a multiple of it.
    QByteArray content(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    std::mt19937 random(7);
    for (char &c : content)
        c = char(random());
    QFile file(dir.filePath(QStringLiteral("Data.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QFile(dir.filePath(QStringLiteral("empty.bin"))).open(QIODevice::WriteOnly);

    const quint32 expected = quint32(crc32(0, reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size())));
    EXPECT_EQ(FileCRC32(dir.filePath(QStringLiteral("Data.bin"))), expected);
    // Windows-form names, matched without regard to case.
    EXPECT_EQ(FileCRC32(QDir::toNativeSeparators(dir.path()).replace(QLatin1Char('/'), QLatin1Char('\\')) +
                        QStringLiteral("\\DATA.BIN")),
              expected);
    EXPECT_EQ(FileCRC32(dir.filePath(QStringLiteral("empty.bin"))), 0u);
}

TEST(Checksum, FileThatCannotBeOpenedRaisesFileOpenError)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.bin"));
    const QString message = messageOf<EFOpenError>([&] { FileCRC32(missing); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(missing))) << message.toStdString();
    EXPECT_GT(message.size(), QStringLiteral("Cannot open file \"%1\". ").arg(missing).size());
    EXPECT_THROW(FileCRC32(dir.path()), EFOpenError);
}

TEST(ValueBounds, HoldTheServerTypeLimits)
{
    EXPECT_EQ(MinInt64Value, qint64(0x8000000000000000ull));
    EXPECT_EQ(MaxInt64Value, qint64(0x7FFFFFFFFFFFFFFFull));
    EXPECT_EQ(MaxBcdText(), QString(64, QLatin1Char('9')));
    EXPECT_EQ(MinBcdText(), QLatin1Char('-') + QString(64, QLatin1Char('9')));
    EXPECT_EQ(MinDateValue(), EncodeDate(1900, 1, 1));
    EXPECT_EQ(FormatIsoDateTime(MaxDateValue()), QStringLiteral("4000-01-01"));
}
