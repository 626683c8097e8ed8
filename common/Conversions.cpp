#include "common/Conversions.h"

#include "base/Exception.h"
#include "platform/AbortRequest.h"
#include "platform/FileSystem.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <isa-l/crc.h>
#include <memory>

namespace {

const QDate &zeroDate()
{
    static const QDate date(1899, 12, 30);
    return date;
}

// Days from 0001-01-01 and to 9999-12-31, the range the platform's dates cover.
constexpr qint64 FirstDay = -693593;
constexpr qint64 LastDay = 2958465;

// Milliseconds since the zero point with the time of day always counted
// forwards, as the day-count doubles define it.
bool splitDateTime(TDateTime value, qint64 &days, qint64 &msecOfDay)
{
    if (!std::isfinite(value))
        return false;
    const double scaled = std::round(value * MSecsPerDay);
    if (std::fabs(scaled) > double((LastDay + 1) * MSecsPerDay))
        return false;
    const qint64 ms = qint64(scaled);
    days = ms / MSecsPerDay;
    msecOfDay = (ms < 0 ? -ms : ms) % MSecsPerDay;
    return days >= FirstDay && days <= LastDay;
}

TDateTime joinDateTime(qint64 days, qint64 msecOfDay)
{
    // Exact integers until the one division, so the value splits back to the
    // same millisecond.
    const qint64 ms = days < 0 ? days * MSecsPerDay - msecOfDay : days * MSecsPerDay + msecOfDay;
    return double(ms) / MSecsPerDay;
}

TDateTime combine(TDateTime date, TDateTime time)
{
    return date < 0 ? date - time : date + time;
}

[[noreturn]] void raiseInvalidDateTime(TDateTime value)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(value, 0, 'g', 17));
}

[[noreturn]] void raiseIsoError(const QString &text)
{
    throw EConvertError(QStringLiteral("Can not convert string to TDateTime: %1").arg(text));
}

// Decimal digits at a fixed position; -1 (rejected by the encoders) when one
// of them is not a digit.
int digitsAt(const QString &text, qsizetype pos, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(pos + i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The platform's integer text: leading blanks, a sign, decimal digits or "$"/"0x" hex,
// nothing after the digits.
bool parseInteger(QStringView s, bool narrow, qint64 &result)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < n && s[i] == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == QLatin1Char('0') && (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    if (i >= n)
        return false;
    const quint64 hexLimit = narrow ? 0xFFFFFFFFull : ~0ull;
    const quint64 decLimit = narrow ? (negative ? 0x80000000ull : 0x7FFFFFFFull)
                                    : (negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull);
    const quint64 limit = hex ? hexLimit : decLimit;
    const unsigned base = hex ? 16 : 10;
    quint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        if (value > (limit - digit) / base)
            return false;
        value = value * base + digit;
    }
    if (hex && narrow)
        value = quint64(qint64(qint32(quint32(value)))); // "$FFFFFFFF" is -1, as the platform reads it
    const qint64 signedValue = qint64(value);
    result = negative ? qint64(0ull - quint64(signedValue)) : signedValue;
    return true;
}

[[noreturn]] void raiseInvalidInteger(const QString &text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

QString formatFloat(double value)
{
    QString text = QString::number(value, 'g', 15);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e < 0)
        return text;
    // 1e+20 -> 1E20, 1.5e-07 -> 1.5E-7
    QString mantissa = text.left(e);
    QString exponent = text.mid(e + 1);
    QString sign;
    if (exponent.startsWith(QLatin1Char('-')))
        sign = QStringLiteral("-");
    exponent.remove(0, exponent.startsWith(QLatin1Char('+')) || exponent.startsWith(QLatin1Char('-')) ? 1 : 0);
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
        exponent.remove(0, 1);
    return mantissa + QLatin1Char('E') + sign + exponent;
}

// Puts a stream's position back however the computation ends.
class TPositionGuard {
public:
    explicit TPositionGuard(QIODevice *device) : FDevice(device), FPosition(device->pos()) {}
    ~TPositionGuard()
    {
        if (!FDevice->isSequential())
            FDevice->seek(FPosition);
    }
    TPositionGuard(const TPositionGuard &) = delete;
    TPositionGuard &operator=(const TPositionGuard &) = delete;

private:
    QIODevice *FDevice;
    qint64 FPosition;
};

// Large blocks keep the per-call overhead of read() and of the checksum far
// below the checksum itself; the value does not depend on the block size.
// A stream smaller than a block gets a buffer of its own size. The buffer is
// never cleared: clearing a megabyte for each small file of a client costs
// more than checksumming it.
constexpr qint64 CrcBlockSize = 1 << 20;
constexpr qint64 CrcMinBlockSize = 4096;

} // namespace

QDateTime DateTimeToQDateTime(TDateTime value)
{
    qint64 days = 0, msecOfDay = 0;
    if (!splitDateTime(value, days, msecOfDay))
        return QDateTime();
    return QDateTime(zeroDate().addDays(days), QTime::fromMSecsSinceStartOfDay(int(msecOfDay)), Qt::LocalTime);
}

TDateTime QDateTimeToDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return 0;
    const QDateTime local = value.toLocalTime();
    return joinDateTime(zeroDate().daysTo(local.date()), local.time().msecsSinceStartOfDay());
}

bool TryEncodeDate(int year, int month, int day, TDateTime &value)
{
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    value = double(zeroDate().daysTo(QDate(year, month, day)));
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &value)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    value = joinDateTime(0, ((hour * 60 + minute) * 60 + second) * 1000 + msec);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime value = 0;
    if (!TryEncodeDate(year, month, day, value))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return value;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime value = 0;
    if (!TryEncodeTime(hour, minute, second, msec, value))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return value;
}

void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &minute, int &second,
                    int &msec)
{
    qint64 days = 0, msecOfDay = 0;
    if (!splitDateTime(value, days, msecOfDay))
        raiseInvalidDateTime(value);
    zeroDate().addDays(days).getDate(&year, &month, &day);
    const int ms = int(msecOfDay);
    hour = ms / 3600000;
    minute = ms / 60000 % 60;
    second = ms / 1000 % 60;
    msec = ms % 1000;
}

namespace {

void putDigits(QChar *&p, int value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        p[i] = QChar(u'0' + value % 10);
    p += width;
}

} // namespace

QString FormatIsoDateTime(TDateTime value)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    const bool midnight = hour == 0 && minute == 0 && second == 0 && msec == 0;
    const bool zeroDay = year == 1899 && month == 12 && day == 30;
    if (!zeroDay && !midnight && year >= 0 && year <= 9999) {
        // The usual case, digit by digit: the inventory writes one per file.
        QString text(23, Qt::Uninitialized);
        QChar *p = text.data();
        putDigits(p, year, 4);
        *p++ = u'-';
        putDigits(p, month, 2);
        *p++ = u'-';
        putDigits(p, day, 2);
        *p++ = u'T';
        putDigits(p, hour, 2);
        *p++ = u':';
        putDigits(p, minute, 2);
        *p++ = u':';
        putDigits(p, second, 2);
        *p++ = u'.';
        putDigits(p, msec, 3);
        return text;
    }
    const QLatin1Char zero('0');
    const QString time = QStringLiteral("%1:%2:%3.%4")
                             .arg(hour, 2, 10, zero)
                             .arg(minute, 2, 10, zero)
                             .arg(second, 2, 10, zero)
                             .arg(msec, 3, 10, zero);
    if (zeroDay)
        return midnight ? QString() : time;
    const QString date =
        QStringLiteral("%1-%2-%3").arg(year, 4, 10, zero).arg(month, 2, 10, zero).arg(day, 2, 10, zero);
    return midnight ? date : date + QLatin1Char('T') + time;
}

TDateTime ParseIsoDateTime(const QString &text)
{
    const qsizetype length = text.size();
    if (length == 0)
        return 0;
    if (length == 10)
        return EncodeDate(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
    if (length == 12)
        return EncodeTime(digitsAt(text, 0, 2), digitsAt(text, 3, 2), digitsAt(text, 6, 2), StrToInt(text.mid(9)));
    if (length >= 21 && length <= 29) {
        const QString s = length > 23 ? text.left(23) : text;
        const TDateTime date = EncodeDate(digitsAt(s, 0, 4), digitsAt(s, 5, 2), digitsAt(s, 8, 2));
        const TDateTime time =
            EncodeTime(digitsAt(s, 11, 2), digitsAt(s, 14, 2), digitsAt(s, 17, 2), StrToInt(s.mid(20)));
        return combine(date, time);
    }
    raiseIsoError(text);
}

bool TryStrToInt64(const QString &text, qint64 &value)
{
    return parseInteger(text, false, value);
}

bool TryStrToInt(const QString &text, int &value)
{
    qint64 wide = 0;
    if (!parseInteger(text, true, wide))
        return false;
    value = int(wide);
    return true;
}

int StrToInt(const QString &text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        raiseInvalidInteger(text);
    return value;
}

qint64 StrToInt64(const QString &text)
{
    qint64 value = 0;
    if (!TryStrToInt64(text, value))
        raiseInvalidInteger(text);
    return value;
}

int StrToIntDef(const QString &text, int defaultValue)
{
    int value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

qint64 StrToInt64Def(const QString &text, qint64 defaultValue)
{
    qint64 value = 0;
    return TryStrToInt64(text, value) ? value : defaultValue;
}

bool TryStrToBool(const QString &text, bool &value)
{
    bool isNumber = false;
    const double number = text.trimmed().toDouble(&isNumber);
    if (isNumber) {
        value = number != 0;
        return true;
    }
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    return false;
}

bool StrToBool(const QString &text)
{
    bool value = false;
    if (!TryStrToBool(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
    return value;
}

QString BoolToStr(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString VarToStr(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return BoolToStr(value.toBool());
    case QMetaType::Double:
    case QMetaType::Float:
        return formatFloat(value.toDouble());
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.time().msecsSinceStartOfDay() == 0 ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                                     : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    default:
        break;
    }
    if (value.canConvert<QString>())
        return value.toString();
    throw EVariantError(QStringLiteral("Could not convert variant of type (%1) into type (String)")
                            .arg(QString::fromLatin1(value.typeName())));
}

QString NormalizePath(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString path = text;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString result;
    result.reserve(path.size());
    result.append(path.at(0));
    for (qsizetype i = 1; i < path.size(); ++i) {
        result.append(path.at(i));
        if (path.at(i) == QLatin1Char('\\') && i + 1 < path.size() && path.at(i + 1) == QLatin1Char('\\'))
            ++i; // the pair becomes one; the next pair starts after it
    }
    while (result.size() >= 2 && result.endsWith(QLatin1Char('\\')))
        result.chop(1);
    return result;
}

QString IncludeTrailingSeparator(const QString &text)
{
    if (text.isEmpty() || text.endsWith(QLatin1Char('\\')))
        return text;
    return text + QLatin1Char('\\');
}

namespace {

// CRC-32 of the rest of device, read in blocks of the given size until a
// read returns nothing; with stopAtShortRead, until a read returns less than
// a block (a file read unbuffered, where the read that found the end of the
// file has already happened inside QFile).
quint32 crcToEnd(QIODevice *device, qint64 block, bool stopAtShortRead)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(block));
    // ISA-L's crc32_gzip_refl is zlib's crc32 (same polynomial, inversions
    // and chaining; 0 is the initial value of both) at several times its speed.
    quint32 crc = 0;
    for (;;) {
        // A client file of gigabytes must not hold a shutdown signal back.
        platform::CheckAbort();
        const qint64 count = device->read(buffer.get(), block);
        if (count < 0)
            throw EInOutError(QStringLiteral("Stream read error. %1").arg(device->errorString()));
        if (count == 0)
            break;
        crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char *>(buffer.get()), quint64(count));
        if (stopAtShortRead && count < block)
            break;
    }
    return crc;
}

} // namespace

quint32 StreamCRC32(QIODevice *stream)
{
    if (!stream || stream->size() == 0)
        return 0;
    TPositionGuard guard(stream);
    if (!stream->isSequential() && !stream->seek(0))
        throw EInOutError(QStringLiteral("Stream read error. %1").arg(stream->errorString()));
    const qint64 block = stream->isSequential() ? CrcBlockSize : std::clamp(stream->size(), CrcMinBlockSize, CrcBlockSize);
    return crcToEnd(stream, block, false);
}

quint32 FileCRC32(const QString &fileName)
{
    QFile file(platform::FileSystem::NativePath(fileName));
    // Unbuffered: blocks go straight from the kernel into our buffer, and a
    // read returns less than asked only at the end of the file. The file is
    // new at position 0 and closed afterwards, so the position need not be
    // put back; an empty file reads nothing and gives 0, as StreamCRC32 does.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(platform::FileSystem::DisplayPath(fileName), file.errorString()));
    return crcToEnd(&file, CrcBlockSize, true);
}

const QString &MinBcdText()
{
    static const QString text = QLatin1Char('-') + QString(64, QLatin1Char('9'));
    return text;
}

const QString &MaxBcdText()
{
    static const QString text(64, QLatin1Char('9'));
    return text;
}

TDateTime MinDateValue()
{
    static const TDateTime value = ParseIsoDateTime(QStringLiteral("1900-01-01"));
    return value;
}

TDateTime MaxDateValue()
{
    static const TDateTime value = ParseIsoDateTime(QStringLiteral("4000-01-01"));
    return value;
}
