/*
 * Checks the conversions between Qt strings and single-byte ANSI text, and from Qt strings to
 * UTF-8 bytes. The ANSI code page is a setting that outlasts a single call. The first test expects
 * 1251 on entry, so the test that switches to 1252 has to leave 1251 in force when it ends.
 */
#include "base/Exception.h"
#include "common/TextEncoding.h"
#include "support/TestPrint.h"

#include <gtest/gtest.h>

TEST(AnsiCodePage, Windows1251RoundTripsEveryByte)
{
    ASSERT_EQ(AnsiCodePage(), 1251);
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = AnsiDecode(all);
    // One character for each byte, 0x98 included, which Windows-1251 leaves unassigned: it too
    // must come back as the same byte.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(AnsiEncode(text), all);
    struct Case {
        char16_t character;
        unsigned char byte;
    } cases[] = {{u'А', 0xC0}, {u'я', 0xFF}, {u'Ё', 0xA8}, {u'ё', 0xB8}, {u'№', 0xB9}, {u'€', 0x88}, {u'Ђ', 0x80}};
    for (const Case &c : cases) {
        EXPECT_EQ(AnsiEncode(QString(QChar(c.character))), QByteArray(1, char(c.byte))) << int(c.character);
        EXPECT_EQ(AnsiDecode(QByteArray(1, char(c.byte))), QString(QChar(c.character))) << int(c.byte);
    }
}

TEST(AnsiCodePage, UnknownCharactersBecomeOneQuestionMarkEach)
{
    EXPECT_EQ(AnsiEncode(QStringLiteral("aé中")), QByteArray("a??"));
    // U+1F600 is two QChars, a surrogate pair, yet gives a single question mark.
    EXPECT_EQ(AnsiEncode(QString::fromUcs4(U"x\U0001F600y")), QByteArray("x?y"));
}

TEST(AnsiCodePage, IsASettingWithTwoTables)
{
    SetAnsiCodePage(1252);
    EXPECT_EQ(AnsiEncode(QStringLiteral("é€Ж")), QByteArray("\xE9\x80?"));
    SetAnsiCodePage(1251);
    EXPECT_EQ(AnsiEncode(QStringLiteral("é€Ж")), QByteArray("?\x88\xC6"));
    // A page without a table is refused and the setting stays as it was.
    EXPECT_THROW(SetAnsiCodePage(866), EArgumentException);
    EXPECT_EQ(AnsiCodePage(), 1251);
}

// The request's bytes are those of QString::toUtf8, also where a surrogate
// pair straddles the encoder's slices of 65,536 characters or stands alone.
TEST(Utf8Bytes, AreTheBytesOfToUtf8)
{
    const QChar high(0xD83D), low(0xDE00);
    // With 65,535 letters in front, the high half is the last character of the first slice and the
    // low half opens the second.
    QString straddling(65535, QLatin1Char('a'));
    straddling += high;
    straddling += low;
    straddling += QString::fromUtf8("конец");
    const QString cases[] = {
        QString(),
        QStringLiteral("<FILE NAME=\"bin\\x.dll\"/>"),
        QString::fromUtf8("Файл & 'один'.dll"),
        QString(high) + low,
        QStringLiteral("a") + high,
        QString(low) + QStringLiteral("b"),
        straddling,
        QString(65536, high),
        QString(200000, QChar(0x44F)),
    };
    for (const QString &text : cases) {
        const QByteArray bytes = Utf8Bytes(text);
        EXPECT_EQ(bytes, text.toUtf8()) << text.size() << " characters";
        EXPECT_LE(bytes.capacity(), bytes.size() + 4 * 65536) << text.size() << " characters";
    }
}
