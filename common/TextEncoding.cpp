/*
 * Converts between the program's UTF-16 strings and byte streams. The single-byte conversions use
 * one of two 128-entry tables, chosen by a process-wide atomic setting: decoding indexes the
 * table, encoding searches it. Each call chooses its table once at its start, so a change of the
 * setting affects later calls and not one under way. The Unicode and Latin-1 conversions are left
 * to Qt and do not depend on the setting. Detecting a byte-order mark only reports the encoding
 * and the mark's length; the bytes stay as they are.
 */
#include "common/TextEncoding.h"

#include "base/Exception.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <atomic>

namespace {

// Upper halves (0x80..0xFF) of the supported code pages. Positions the code
// page leaves undefined hold the C1 control of the same value.
constexpr char16_t Cp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Entry j belongs to byte 0x80 + j in both tables, so the order of the entries is the mapping
// itself. The entries must also stay distinct: encoding takes the first match, so the second of
// two equal entries would not encode back to its own byte.
constexpr char16_t Cp1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

std::atomic<int> g_codePage{1251};

// Any setting other than 1252 falls to the 1251 table. A further code page therefore needs a
// branch here as well as a place in the check of SetAnsiCodePage.
const char16_t *upperHalf()
{
    return g_codePage.load() == 1252 ? Cp1252 : Cp1251;
}

} // namespace

int AnsiCodePage()
{
    return g_codePage.load();
}

void SetAnsiCodePage(int codePage)
{
    // The check comes before the store, so a rejected value leaves the former setting in force.
    if (codePage != 1251 && codePage != 1252)
        throw EArgumentException(QStringLiteral("Unsupported ANSI code page %1").arg(codePage));
    g_codePage.store(codePage);
}

QByteArray AnsiEncode(QStringView text)
{
    const char16_t *table = upperHalf();
    QByteArray result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Both tables cover only the upper half; ASCII is the same in each code page and skips the
        // search.
        if (c < 0x80) {
            result.append(char(c));
            continue;
        }
        char byte = '?';
        // With 1251, U+0416 is found at j = 70 and becomes byte 0xC6; with 1252 it has no entry
        // and the "?" stays. A lone surrogate is in neither table and becomes "?" too.
        for (int j = 0; j < 128; ++j) {
            if (table[j] == c) {
                byte = char(0x80 + j);
                break;
            }
        }
        // One "?" for a whole surrogate pair: it is one character.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        result.append(byte);
    }
    return result;
}

QString AnsiDecode(QByteArrayView bytes)
{
    const char16_t *table = upperHalf();
    // Each byte gives exactly one UTF-16 unit, so the size is known beforehand. The memory starts
    // uninitialized, so the loop has to write every position.
    QString result(bytes.size(), Qt::Uninitialized);
    QChar *out = result.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Plain char may be signed: without the cast, byte 0xC6 would be negative, pass the test
        // for ASCII and miss the table.
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = QChar(b < 0x80 ? char16_t(b) : table[b - 0x80]);
    }
    return result;
}

QByteArray Utf8Bytes(QStringView text)
{
    // In slices, each converted by toUtf8 itself (whose lone surrogates
    // become "?"), never between the two halves of a pair.
    constexpr qsizetype Slice = 1 << 16;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = std::min(at + Slice, text.size());
        // With a high surrogate at index 65535 and its low half at 65536, end moves to 65537. Cut
        // apart, the two halves would count as lone surrogates and the character would be lost.
        if (end < text.size() && text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
            ++end;
        bytes += text.sliced(at, end - at).toUtf8();
        at = end;
    }
    // Growing by appending can leave spare capacity. Squeezing may copy the whole buffer, so up to
    // 262144 spare bytes are tolerated.
    if (bytes.capacity() - bytes.size() > 4 * Slice)
        bytes.squeeze();
    return bytes;
}

QString DecodeText(QByteArrayView bytes, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Ansi:
        return AnsiDecode(bytes);
    case TTextEncoding::Latin1:
        return QString::fromLatin1(bytes);
    case TTextEncoding::UTF8:
        return QString::fromUtf8(bytes);
    case TTextEncoding::UTF16LE:
        return QStringDecoder(QStringConverter::Utf16LE).decode(bytes);
    case TTextEncoding::UTF16BE:
        return QStringDecoder(QStringConverter::Utf16BE).decode(bytes);
    }
    // Reached only with a value that is none of the enumerators, since each case above returns.
    return QString();
}

// The outputs are written only when a mark is found; on false they keep what the caller put in.
// The three marks differ in their first byte, so the order of the tests does not matter.
bool DetectByteOrderMark(QByteArrayView bytes, TTextEncoding &encoding, int &markLength)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = TTextEncoding::UTF8;
        markLength = 3;
        return true;
    }
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = TTextEncoding::UTF16LE;
        markLength = 2;
        return true;
    }
    if (bytes.startsWith("\xFE\xFF")) {
        encoding = TTextEncoding::UTF16BE;
        markLength = 2;
        return true;
    }
    return false;
}
