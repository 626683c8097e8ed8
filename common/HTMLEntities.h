#pragma once
// Decoding of HTML character references, as found in the character data of
// server documents that are read without a parser.
#include <QString>

// Decodes the named references of HTML 4 (and "&apos;") and the numeric ones
// ("&#NNN;", "&#xHH;"). Unknown names, code points outside Unicode,
// surrogates and "&#0;" stay as they are. Linear in the length of text.
QString HTMLDecode(QStringView text);
// The same, appending to result (no temporary string per reference).
void AppendHTMLDecoded(QStringView text, QString &result);
