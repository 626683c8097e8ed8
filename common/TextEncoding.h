#pragma once
// Text encodings of the byte streams that cross the program's borders. The
// "ANSI code page" is the single-byte code page of the Windows systems the
// server and the client's files come from: what the server expects for the
// password digest, and what an undeclared response text is read as. It is a
// setting, Windows-1251 unless changed at start-up.
#include <QByteArray>
#include <QString>

enum class TTextEncoding {
    Ansi,    // the ANSI code page setting
    UTF8,
    UTF16LE,
    UTF16BE,
    Latin1,
};

// Supported: 1251 (Cyrillic) and 1252 (Western).
int AnsiCodePage();
// Raises EArgumentException for a code page without a table.
void SetAnsiCodePage(int codePage);

// Characters the code page lacks become "?" (one per character, a surrogate
// pair included). Bytes the code page leaves undefined decode to the C1
// control of the same value, and encode back to it.
QByteArray AnsiEncode(QStringView text);
QString AnsiDecode(QByteArrayView bytes);

QString DecodeText(QByteArrayView bytes, TTextEncoding encoding);

// The bytes of QString::toUtf8, in a buffer of their own size: toUtf8 takes
// three bytes a character first, which for a request of a million files is
// twice the text's UTF-16 again.
QByteArray Utf8Bytes(QStringView text);

// The encoding a byte-order mark at the start of bytes names (UTF-8,
// UTF-16 LE/BE) and the length of that mark; false without a mark.
bool DetectByteOrderMark(QByteArrayView bytes, TTextEncoding &encoding, int &markLength);
