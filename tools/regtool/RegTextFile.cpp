/*
 * Reads and writes the registry's text export format. Reading decodes the bytes, joins continued
 * lines through TLogicalLines, and turns each line into an entry that goes to the sink at once,
 * with the last key line supplying the key for the values after it. Problems end in fail, which
 * raises ERegToolError with the line number. The writing functions return single lines in the same
 * syntax, so the escaping in quoted and the byte lists of hexList must stay the inverse of
 * readQuoted and readHexList.
 */
#include "tools/regtool/RegTextFile.h"

#include <QStringDecoder>
#include <QStringList>

using platform::RegDataType;

namespace {

const QString Header = QStringLiteral("Windows Registry Editor Version 5.00");

[[noreturn]] void fail(int line, const QString &why);

// The file's text; bytes that are not text of its encoding are refused with
// their line, never stored as U+FFFD.
QString decode(const QByteArray &bytes)
{
    // A byte-order mark in either order selects UTF-16 and tells the decoder which byte comes
    // first; without one the file is read as UTF-8.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // Stateless makes a sequence cut off at the end of the input an error instead of something
        // kept for a next call.
        QStringDecoder utf16(QStringDecoder::Utf16, QStringDecoder::Flag::Stateless);
        const QString text = utf16(bytes);
        if (utf16.hasError() || !text.isValidUtf16())
            fail(1, QStringLiteral("the file is not valid UTF-16 text"));
        return text;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError()) {
        // The line of the first bytes that are not UTF-8, found only now.
        int line = 1;
        // Splitting at the byte 0x0A is sound because no multi-byte UTF-8 sequence contains it. If
        // the third line is the bad one, two pass the check and line has gone from 1 to 3 at the
        // break.
        for (const QByteArray &physical : bytes.split('\n')) {
            QStringDecoder check(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = check(physical);
            if (check.hasError())
                break;
            ++line;
        }
        fail(line, QStringLiteral("bytes that are not UTF-8 text"));
    }
    // A mark left at the front would keep the first line from equalling the header.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// A NUL would end the name or the text where the registry's readers stop.
void refuseNul(const QString &text, int line, const char *what)
{
    if (text.contains(QChar(0)))
        fail(line, QStringLiteral("a NUL character in %1, which cannot be stored as written").arg(QLatin1String(what)));
}

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes go first; the other way round, those added before quotes would be doubled too.
    // The text a"b\c becomes "a\"b\\c".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString hexList(const QByteArray &bytes)
{
    QStringList pairs;
    // The cast to uchar keeps a byte from 0x80 up from being widened as a negative number; the
    // width of 2 writes 10 as 0a.
    for (char b : bytes)
        pairs << QStringLiteral("%1").arg(uchar(b), 2, 16, QLatin1Char('0'));
    return pairs.join(QLatin1Char(','));
}

// A text as the registry keeps it: UTF-16 (little endian here), NUL-ended.
QByteArray utf16WithNul(const QString &text)
{
    // Two bytes per UTF-16 unit: "AB" gives 41,00,42,00 and, with the closing NUL, 00,00.
    QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    utf16.append(2, '\0');
    return utf16;
}

[[noreturn]] void fail(int line, const QString &why)
{
    throw ERegToolError(QStringLiteral("line %1: %2").arg(line).arg(why));
}

// A quoted string from at; moves at past the closing quote.
QString readQuoted(const QString &text, qsizetype &at, int line)
{
    QString out;
    // Starts on the opening quote, which the first step skips. A backslash makes the next
    // character literal, whichever it is: from "a\"b" comes a"b, with at left at 6, just past the
    // closing quote.
    for (++at; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c == QLatin1Char('"')) {
            ++at;
            return out;
        }
        if (c == QLatin1Char('\\') && at + 1 < text.size())
            ++at;
        out += text[at];
    }
    fail(line, QStringLiteral("a quoted text without its closing quote"));
}

QByteArray readHexList(const QString &list, int line)
{
    QByteArray bytes;
    // Empty parts are skipped, so the comma before a continuation does no harm and an empty list
    // gives no bytes.
    for (const QString &part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const QString digits = part.trimmed();
        const uint b = digits.toUInt(&ok, 16);
        // The length test refuses what would not fit a byte: "100" is 256 and would be cut to 0.
        if (!ok || digits.size() > 2)
            fail(line, QStringLiteral("\"%1\" is not a hexadecimal byte").arg(part));
        bytes.append(char(b));
    }
    return bytes;
}

TRegValue readData(const QString &data, int line)
{
    TRegValue value;
    // Quoted text is handled before the search for a colon, since it may contain one, as in
    // "C:\\Data".
    if (data.startsWith(QLatin1Char('"'))) {
        qsizetype at = 0;
        value.Text = readQuoted(data, at, line);
        refuseNul(value.Text, line, "the text");
        if (!data.mid(at).trimmed().isEmpty())
            fail(line, QStringLiteral("text after the closing quote"));
        return value;
    }
    const qsizetype colon = data.indexOf(QLatin1Char(':'));
    // Without a colon, kind is the whole data and rest is empty. Lower case lets "DWORD:" pass as
    // well.
    const QString kind = data.left(colon).trimmed().toLower();
    const QString rest = colon < 0 ? QString() : data.mid(colon + 1).trimmed();
    if (kind == QLatin1String("dword")) {
        bool ok = false;
        value.Type = RegDataType::DWord;
        value.DWord = rest.toUInt(&ok, 16);
        // toUInt would accept extra leading zeros, so the number of digits is checked apart from
        // the value.
        if (!ok || rest.size() > 8)
            fail(line, QStringLiteral("\"%1\" is not a DWORD of up to eight hexadecimal digits").arg(rest));
        return value;
    }
    if (kind == QLatin1String("hex")) {
        value.Type = RegDataType::Binary;
        value.Bytes = readHexList(rest, line);
        return value;
    }
    if (kind == QLatin1String("hex(1)") || kind == QLatin1String("hex(2)")) {
        QByteArray bytes = readHexList(rest, line);
        if (bytes.size() % 2)
            fail(line, kind + QStringLiteral(" data of an odd number of bytes"));
        // The bytes 25,00,48,00,00,00 are three units, "%H" and a NUL. One closing NUL is dropped
        // and its absence accepted; a NUL left after that is refused.
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
        if (text.endsWith(QChar(0))) // the closing NUL of the stored form
            text.chop(1);
        refuseNul(text, line, "the text");
        value.Type = kind == QLatin1String("hex(1)") ? RegDataType::String : RegDataType::ExpandString;
        value.Text = text;
        return value;
    }
    fail(line, QStringLiteral("unknown data \"%1\" (a quoted text, dword:, hex:, hex(1): or hex(2): is expected)").arg(data));
}

// The file's logical lines with their first physical line numbers, one at
// a time (a file may hold millions): a closing "\\" continues a line of
// hexadecimal data.
class TLogicalLines {
public:
    explicit TLogicalLines(const QString &text) : FText(text) {}

    bool Next(int &number, QString &line)
    {
        // FAt equal to the size still yields a line, the empty one after a final line feed;
        // reading the last line moves FAt to size + 1, which ends the loop.
        if (FAt > FText.size())
            return false;
        number = FNumber + 1;
        line = physical();
        while (line.endsWith(QLatin1Char('\\')) && line.contains(QLatin1String("=hex")) && FAt <= FText.size()) {
            line.chop(1);
            line += physical();
        }
        return true;
    }

private:
    QString physical()
    {
        qsizetype end = FText.indexOf(QLatin1Char('\n'), FAt);
        if (end < 0)
            end = FText.size();
        // Trimming also removes the carriage return of a CRLF file and the indentation of
        // continued lines.
        const QString line = QStringView(FText).mid(FAt, end - FAt).trimmed().toString();
        FAt = end + 1;
        ++FNumber;
        return line;
    }

    // Only a reference: the text must outlive this object, as the local one in ParseRegFile does.
    const QString &FText;
    qsizetype FAt = 0;
    int FNumber = 0;
};

} // namespace

QList<TRegFileEntry> ParseRegFile(const QByteArray &bytes)
{
    QList<TRegFileEntry> entries;
    ParseRegFile(bytes, [&](const TRegFileEntry &entry) { entries.append(entry); });
    return entries;
}

void ParseRegFile(const QByteArray &bytes, const TRegFileSink &sink)
{
    bool headerSeen = false;
    // Empty before the first key line and again after a deleted key, so a value in either place is
    // refused.
    std::optional<TRegKeyName> key;
    const QString text = decode(bytes);
    TLogicalLines lines(text);
    int number = 0;
    QString line;
    while (lines.Next(number, line)) {
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (!headerSeen) {
            if (line != Header && line != QLatin1String("REGEDIT4"))
                fail(number, QStringLiteral("the file does not begin with \"%1\"").arg(Header));
            headerSeen = true;
            continue;
        }
        TRegFileEntry entry;
        entry.Line = number;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                fail(number, QStringLiteral("a key line without its closing \"]\""));
            const bool remove = line.startsWith(QLatin1String("[-"));
            refuseNul(line, number, "the key name");
            try {
                // Cuts "[" or "[-" in front and "]" behind: "[-HKCU\A]" is parsed as "HKCU\A".
                key = TRegKeyName::Parse(line.mid(remove ? 2 : 1).chopped(1));
            } catch (const ERegToolError &e) {
                // Parse knows no line numbers, so its message is raised again with one.
                fail(number, e.Message());
            }
            entry.Kind = remove ? TRegFileEntry::DeleteKey : TRegFileEntry::Key;
            entry.KeyName = *key;
            if (remove)
                key.reset(); // values that follow belong to no key
            sink(entry);
            continue;
        }
        if (!key)
            fail(number, QStringLiteral("a value outside a key"));
        entry.KeyName = *key;
        qsizetype at = 0;
        if (line.startsWith(QLatin1Char('@'))) {
            // The name stays empty, which stands for the unnamed value here and in
            // RegFileValueLine.
            at = 1;
        } else if (line.startsWith(QLatin1Char('"'))) {
            entry.Name = readQuoted(line, at, number);
            refuseNul(entry.Name, number, "the value name");
        } else {
            fail(number, QStringLiteral("a value name must be quoted or \"@\""));
        }
        const QString rest = line.mid(at).trimmed();
        if (!rest.startsWith(QLatin1Char('=')))
            fail(number, QStringLiteral("\"=\" expected after the value name"));
        const QString data = rest.mid(1).trimmed();
        // Only a bare dash deletes; a quoted "-" is an ordinary text and goes to readData.
        if (data == QLatin1String("-")) {
            entry.Kind = TRegFileEntry::DeleteValue;
        } else {
            entry.Kind = TRegFileEntry::Value;
            entry.Data = readData(data, number);
        }
        sink(entry);
    }
    // Reached without a header when the file is empty or holds nothing but blank and comment
    // lines.
    if (!headerSeen)
        fail(1, QStringLiteral("the file does not begin with \"%1\"").arg(Header));
}

QString RegFileHeader()
{
    return Header;
}

QString RegFileKeyLine(const TRegKeyName &key)
{
    return QLatin1Char('[') + key.FullName() + QLatin1Char(']');
}

QString RegFileValueLine(const QString &name, const TRegValue &value)
{
    const QString left = name.isEmpty() ? QStringLiteral("@") : quoted(name);
    switch (value.Type) {
    case RegDataType::DWord:
        // Padded to eight digits: 1 is written as dword:00000001.
        return left + QStringLiteral("=dword:%1").arg(value.DWord, 8, 16, QLatin1Char('0'));
    case RegDataType::Binary:
        return left + QStringLiteral("=hex:") + hexList(value.Bytes);
    case RegDataType::ExpandString:
        return left + QStringLiteral("=hex(2):") + hexList(utf16WithNul(value.Text));
    default:
        // A line break would end the quoted text's line: such a string goes
        // as hex(1), the system editor's form of a string in bytes.
        if (value.Text.contains(QLatin1Char('\n')) || value.Text.contains(QLatin1Char('\r')))
            return left + QStringLiteral("=hex(1):") + hexList(utf16WithNul(value.Text));
        return left + QLatin1Char('=') + quoted(value.Text);
    }
}
