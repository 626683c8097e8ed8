#pragma once
// The registry's text export format, as administrators exchange it:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Pelmar\ClientUpdater\Updater]
//   "Path"="\\\\srv\\share"
//   "UpdateKind"=dword:00000001
//   "Key"=hex:0a,1b
//   "Home"=hex(2):25,00,48,00,00,00      (REG_EXPAND_SZ, UTF-16LE with its 0)
//
// Import also takes "[-KEY]" (delete the key), "\"Name\"=-" (delete the
// value), "@" for the unnamed value, ";" comment lines, hex data continued
// with a closing "\" on the next line, "REGEDIT4" as header, and the file in
// UTF-8 or in UTF-16 with its byte-order mark. Export writes UTF-8 with LF.
#include "tools/regtool/RegValue.h"

#include <QList>
#include <functional>

struct TRegFileEntry {
    enum TKind { Key, DeleteKey, Value, DeleteValue };
    TKind Kind = Key;
    TRegKeyName KeyName;
    QString Name;                        // Value, DeleteValue ("" is the unnamed one)
    TRegValue Data;                      // Value
    int Line = 0;                        // where it stands in the file, from 1
};

// The whole file; raises ERegToolError "line N: ..." for the first line that
// cannot be read (a value outside a key, an unknown data kind, a bad number,
// a NUL character in a name or a text, bytes that are not text).
QList<TRegFileEntry> ParseRegFile(const QByteArray &bytes);
// The same, handing each entry to sink as soon as it is read (the entries of
// a large file are never all in memory); an error raised after some were
// handed on leaves undoing them to the sink's owner.
using TRegFileSink = std::function<void(const TRegFileEntry &)>;
void ParseRegFile(const QByteArray &bytes, const TRegFileSink &sink);

QString RegFileHeader();                 // "Windows Registry Editor Version 5.00"
QString RegFileKeyLine(const TRegKeyName &key);
QString RegFileValueLine(const QString &name, const TRegValue &value);
