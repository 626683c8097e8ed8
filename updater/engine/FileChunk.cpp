#include "updater/engine/FileChunk.h"

#include "base/Exception.h"
#include "common/Conversions.h"
#include "common/Log.h"
#include "common/NXMLUtils.h"
#include "server/NServerResponse.h"

#include <QStringView>
#include <array>
#include <QVarLengthArray>

namespace {

[[noreturn]] void invalidBase64()
{
    throw EConvertError(QStringLiteral("Invalid base64 data in the server's answer"));
}

// Character classes of the decoder: 0..63 a digit's value.
constexpr signed char Blank = -1, Pad = -2, Other = -3;

constexpr std::array<signed char, 128> base64Classes()
{
    std::array<signed char, 128> table{};
    for (auto &c : table)
        c = Other;
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = char(i);
        table['a' + i] = char(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table['0' + i] = char(52 + i);
    table['+'] = 62;
    table['/'] = 63;
    table['='] = Pad;
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        table[c] = Blank;
    return table;
}

constexpr std::array<signed char, 128> Base64Classes = base64Classes();

// Base64 text decoded into a byte buffer as it is read, by the rules of
// QByteArray::fromBase64Encoding with AbortOnBase64DecodingErrors applied to
// the text without its blanks: padding is optional, and one or two "=" may
// only end a text whose length is a multiple of four; bits left over at the
// end are dropped.
class TBase64Decoder {
public:
    // AOut gets room for every byte text of ASize characters can hold.
    TBase64Decoder(QByteArray &AOut, qsizetype ASize) : FOut(AOut)
    {
        AOut.resize(ASize / 4 * 3 + 3);
        out = AOut.data();
    }

    // Reads from p until a character that is neither base64, "=" nor a blank
    // and returns where it stopped. Blanks are those of XML text (space, tab,
    // line breaks) or, with AWideBlanks, any space of ASCII or Unicode.
    const char16_t *Read(const char16_t *p, const char16_t *end, bool AWideBlanks)
    {
        for (;;) {
            if (FBits == 0 && FPads == 0) // whole groups of four: the usual run
                p = readGroups(p, end);
            if (p == end)
                return p;
            const char16_t u = *p;
            const int c = u < 128 ? Base64Classes[u] : (AWideBlanks && QChar::isSpace(u) ? Blank : Other);
            if (c == Other || (!AWideBlanks && (u == u'\v' || u == u'\f')))
                return p;
            ++p;
            if (c == Blank)
                continue;
            ++FCount;
            if (c == Pad) {
                ++FPads;
                continue;
            }
            if (FPads > 0)
                FError = true; // "=" not at the end
            FBuf = (FBuf << 6) | unsigned(c);
            FBits += 6;
            if (FBits >= 8) {
                FBits -= 8;
                *out++ = char(FBuf >> FBits);
                FBuf &= (1u << FBits) - 1;
            }
        }
    }

    // False for text that is no base64; AOut then holds the decoded bytes.
    bool Finish()
    {
        FOut.truncate(out - FOut.constData());
        return !FError && FPads <= 2 && (FPads == 0 || FCount % 4 == 0);
    }

private:
    const char16_t *readGroups(const char16_t *p, const char16_t *end)
    {
        while (end - p >= 4 && (p[0] | p[1] | p[2] | p[3]) < 128) {
            const int a = Base64Classes[p[0]], b = Base64Classes[p[1]], c = Base64Classes[p[2]], d = Base64Classes[p[3]];
            if ((a | b | c | d) < 0)
                break;
            const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
            out[0] = char(v >> 16);
            out[1] = char(v >> 8);
            out[2] = char(v);
            out += 3;
            p += 4;
            FCount += 4;
        }
        return p;
    }

    QByteArray &FOut;
    char *out;
    unsigned FBuf = 0;
    int FBits = 0;
    int FPads = 0;
    qsizetype FCount = 0;
    bool FError = false;
};

// What both readers check once the chunk is decoded, in the same order.
void complete(TFileChunk &AChunk, const QString &APartSize, const QString &AFinished, const QString &ATime)
{
    AChunk.HasChunk = !AChunk.Data.isEmpty();
    if (AChunk.HasChunk) {
        qint64 partSize = -1;
        if (!TryStrToInt64(APartSize, partSize) || partSize != AChunk.Data.size()) {
            Log(QStringLiteral("get_file: part_size \"%1\", %2 bytes received").arg(APartSize).arg(AChunk.Data.size()));
            Assert(false, QStringLiteral("Assertion failure"));
        }
    }
    AChunk.Finished = StrToBool(AFinished);
    AChunk.Time = ATime;
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isNameStart(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(char16_t c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

// The plain shape of an answer: one root element, not "TASK", whose
// attribute values are printable ASCII without references, holding nothing
// but blanks and at most one FILE element without attributes whose text is
// base64 and blanks. Every such text is well-formed XML whose DOM reading
// gives what this reading gives; anything else is left to the DOM.
class TPlainAnswer {
public:
    // The chunk is decoded into AData while the text is read.
    TPlainAnswer(QStringView AText, QByteArray &AData)
        : p(AText.utf16()), end(p + AText.size()), FDecoder(AData, AText.size())
    {
    }

    bool Read()
    {
        if (!eat(u"<") || !name(FRoot) || FRoot == u"TASK" || !attributes())
            return false;
        if (!FEmptyRoot && !content())
            return false;
        skipBlanks();
        return p == end;
    }

    // After Read: false when the FILE text is no base64.
    bool Decoded() { return FDecoder.Finish(); }

    QStringView PartSize, Finished, Time;
    bool HasFile = false;

private:
    bool eat(std::u16string_view s)
    {
        if (qsizetype(s.size()) > end - p || std::u16string_view(p, s.size()) != s)
            return false;
        p += s.size();
        return true;
    }

    bool skipBlanks()
    {
        const char16_t *start = p;
        while (p < end && isBlank(*p))
            ++p;
        return p != start;
    }

    bool name(QStringView &AName)
    {
        const char16_t *start = p;
        if (p == end || !isNameStart(*p))
            return false;
        while (p < end && isNameChar(*p))
            ++p;
        AName = QStringView(start, p);
        return true;
    }

    bool quoted(QStringView &AValue)
    {
        if (p == end || (*p != u'"' && *p != u'\''))
            return false;
        const char16_t quote = *p++;
        const char16_t *start = p;
        while (p < end && *p != quote) {
            if (*p < 0x20 || *p > 0x7E || *p == u'<' || *p == u'&')
                return false;
            ++p;
        }
        if (p == end)
            return false;
        AValue = QStringView(start, p++);
        return true;
    }

    bool attributes()
    {
        QVarLengthArray<QStringView, 8> names;
        for (;;) {
            const bool blank = skipBlanks();
            if (eat(u"/>")) {
                FEmptyRoot = true;
                return true;
            }
            if (eat(u">"))
                return true;
            QStringView attr, value;
            if (!blank || !name(attr) || names.contains(attr))
                return false;
            names.append(attr);
            skipBlanks();
            if (!eat(u"="))
                return false;
            skipBlanks();
            if (!quoted(value))
                return false;
            if (attr == u"part_size")
                PartSize = value;
            else if (attr == u"finished")
                Finished = value;
            else if (attr == u"time")
                Time = value;
        }
    }

    bool fileElement()
    {
        HasFile = true;
        skipBlanks();
        if (eat(u"/>"))
            return true;
        if (!eat(u">"))
            return false;
        p = FDecoder.Read(p, end, false);
        if (!eat(u"</FILE"))
            return false;
        skipBlanks();
        return eat(u">");
    }

    bool content()
    {
        for (;;) {
            skipBlanks();
            if (eat(u"</")) {
                QStringView closing;
                if (!name(closing) || closing != FRoot)
                    return false;
                skipBlanks();
                return eat(u">");
            }
            if (HasFile || !eat(u"<FILE") || !fileElement())
                return false;
        }
    }

    const char16_t *p;
    const char16_t *const end;
    QStringView FRoot;
    bool FEmptyRoot = false;
    TBase64Decoder FDecoder;
};

} // namespace

TFileChunk TFileChunk::Read(const QDomElement &AResponse)
{
    TFileChunk chunk;
    const QDomElement file = FindDescendantElement(AResponse, QStringLiteral("FILE"));
    chunk.HasFileElement = !file.isNull();
    if (chunk.HasFileElement) {
        const QString text = file.text();
        const QStringView view(text);
        const char16_t *end = view.utf16() + view.size();
        TBase64Decoder decoder(chunk.Data, view.size());
        if (decoder.Read(view.utf16(), end, true) != end || !decoder.Finish())
            invalidBase64();
    }
    complete(chunk, AResponse.attribute(QStringLiteral("part_size")), AResponse.attribute(QStringLiteral("finished")),
             AResponse.attribute(QStringLiteral("time")));
    return chunk;
}

void ReadFileChunk(const QString &AText, TFileChunk &AChunk)
{
    TPlainAnswer answer(AText, AChunk.Data);
    if (!answer.Read()) {
        TXMLRoot response;
        ReadResponse(AText, response);
        AChunk = TFileChunk::Read(response);
        return;
    }
    if (!answer.Decoded())
        invalidBase64();
    AChunk.HasFileElement = answer.HasFile;
    complete(AChunk, answer.PartSize.toString(), answer.Finished.toString(), answer.Time.toString());
}
