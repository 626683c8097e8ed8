/*
 * Converts one typed registry value between command line text, the store and the text that is
 * shown. Type says which of Text, DWord and Bytes holds the data; the other fields keep their
 * defaults, so that comparing two values compares just kind and data. FromArguments finds the kind
 * in a table and checks the data, while Read and Write work on the key the accessor has open.
 */
#include "tools/regtool/RegValue.h"

#include <QRegularExpression>

using platform::RegDataType;

namespace {

struct TTypeName {
    const char *Name;
    RegDataType Type;
};

constexpr TTypeName Types[] = {
    {"REG_SZ", RegDataType::String},
    {"REG_EXPAND_SZ", RegDataType::ExpandString},
    {"REG_DWORD", RegDataType::DWord},
    {"REG_BINARY", RegDataType::Binary},
};

// The number is parsed in 64 bits, so that 4294967296 is seen as too large and refused, where 32
// bits would wrap to 0. "0x1F" gives 31, and "010" is decimal 10.
quint32 parseDWord(const QString &data)
{
    const QString text = data.trimmed();
    bool ok = false;
    qulonglong value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toULongLong(&ok, 16);
    else if (!text.startsWith(QLatin1Char('+')) && !text.startsWith(QLatin1Char('-')))
        value = text.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull)
        throw ERegToolError(QStringLiteral("Invalid REG_DWORD data \"%1\": a number from 0 to 4294967295 "
                                           "(decimal, or hexadecimal after 0x) is expected")
                                .arg(data));
    return quint32(value);
}

QByteArray parseHex(const QString &data)
{
    static const QRegularExpression pairs(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
    const QString text = data.trimmed();
    // Tested beforehand because fromHex skips characters that are no digits and reports nothing.
    // "0AFF" gives the two bytes 0A and FF, "0AF" raises, and empty data gives an empty value.
    if (!pairs.match(text).hasMatch())
        throw ERegToolError(QStringLiteral("Invalid REG_BINARY data \"%1\": pairs of hexadecimal digits are expected")
                                .arg(data));
    return QByteArray::fromHex(text.toLatin1());
}

} // namespace

TRegValue TRegValue::FromArguments(const QString &type, const QString &data)
{
    for (const TTypeName &t : Types) {
        if (type.compare(QLatin1String(t.Name), Qt::CaseInsensitive) != 0)
            continue;
        TRegValue value;
        value.Type = t.Type;
        switch (t.Type) {
        case RegDataType::DWord: value.DWord = parseDWord(data); break;
        case RegDataType::Binary: value.Bytes = parseHex(data); break;
        // Text is kept as given, with its leading and trailing spaces, which the number and
        // hexadecimal parsers drop.
        default: value.Text = data; break;
        }
        return value;
    }
    throw ERegToolError(QStringLiteral("Unknown value type \"%1\" (REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_BINARY)")
                            .arg(type));
}

TRegValue TRegValue::Read(const platform::TRegistry &reg, const QString &name)
{
    TRegValue value;
    value.Type = reg.GetDataType(name);
    switch (value.Type) {
    case RegDataType::None:
        throw ERegToolError(QStringLiteral("No value \"%1\" in %2").arg(name, reg.CurrentPath()));
    case RegDataType::String:
    case RegDataType::ExpandString: value.Text = reg.ReadString(name); break;
    // The accessor deals in signed integers. The casts here and in Write keep the bits: 4294967295
    // is stored as -1 and read back as 4294967295.
    case RegDataType::DWord: value.DWord = quint32(reg.ReadInteger(name)); break;
    case RegDataType::Binary: value.Bytes = reg.ReadBinaryData(name); break;
    }
    return value;
}

void TRegValue::Write(platform::TRegistry &reg, const QString &name) const
{
    try {
        switch (Type) {
        case RegDataType::String: reg.WriteString(name, Text); break;
        case RegDataType::ExpandString: reg.WriteExpandString(name, Text); break;
        case RegDataType::DWord: reg.WriteInteger(name, int(DWord)); break;
        case RegDataType::Binary: reg.WriteBinaryData(name, Bytes); break;
        case RegDataType::None: throw ERegToolError(QStringLiteral("No type for value \"%1\"").arg(name));
        }
    } catch (const ERegToolError &) {
        // Passed on as it is, so that the message for a missing type is not wrapped in a second
        // one below.
        throw;
    } catch (const Exception &e) {
        throw ERegToolError(QStringLiteral("Cannot write value \"%1\": %2").arg(name, e.Message()));
    }
}

QString TRegValue::TypeName() const
{
    return platform::RegDataTypeName(Type);
}

QString TRegValue::DisplayData() const
{
    switch (Type) {
    // Lower case without leading zeros: 26 is shown as 0x1a, a form parseDWord also accepts.
    case RegDataType::DWord: return QStringLiteral("0x") + QString::number(DWord, 16);
    case RegDataType::Binary: return QString::fromLatin1(Bytes.toHex().toUpper());
    default: return Text;
    }
}
