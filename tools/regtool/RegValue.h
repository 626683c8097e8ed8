#pragma once
// One typed registry value as the settings tool handles it: the four kinds
// the store keeps (REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY), read from
// and written to the registry accessor, parsed from the command line and
// shown by query. Errors raise ERegToolError.
#include "platform/Registry.h"
#include "tools/regtool/RegKeyName.h"

#include <QByteArray>
#include <QString>

struct TRegValue {
    platform::RegDataType Type = platform::RegDataType::String;
    QString Text;                        // REG_SZ, REG_EXPAND_SZ
    quint32 DWord = 0;                   // REG_DWORD
    QByteArray Bytes;                    // REG_BINARY

    bool operator==(const TRegValue &) const = default;

    // From /t and /d: an unknown type, a DWORD that is not a number from 0
    // to 4294967295 (decimal or 0x hexadecimal) or binary data that is not
    // pairs of hexadecimal digits raise ERegToolError.
    static TRegValue FromArguments(const QString &type, const QString &data);
    // The value of the open key; raises ERegToolError when it is missing.
    static TRegValue Read(const platform::TRegistry &reg, const QString &name);
    // Raises ERegToolError when the store refuses the write.
    void Write(platform::TRegistry &reg, const QString &name) const;

    // "REG_SZ", "REG_EXPAND_SZ", "REG_DWORD", "REG_BINARY".
    QString TypeName() const;
    // As query shows it: the text, 0x followed by the DWORD in hexadecimal,
    // the bytes as upper-case hexadecimal digits.
    QString DisplayData() const;
};
