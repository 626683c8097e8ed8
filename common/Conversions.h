#pragma once
// Small stateless conversions shared by the updater and the server library:
// day-count date-times and their document text form, the platform's integer
// and Boolean text conversions, path normalisation, CRC32 of files and
// streams, and the value bounds of the server data types.
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <limits>

class QDateTime;
class QIODevice;

// Whole days since 1899-12-30, the time of day as the fraction. 0 stands for
// no date and no time. A negative value counts days backwards; its fraction
// is still the time of day (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

constexpr int MSecsPerDay = 24 * 60 * 60 * 1000;

// Local time, to the millisecond. An invalid QDateTime converts to 0; a
// non-finite TDateTime to an invalid QDateTime. QDateTimeToDateTime after
// DateTimeToQDateTime gives the same value back (for times that exist in
// the local zone).
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime QDateTimeToDateTime(const QDateTime &value);

// Raise EConvertError "Invalid argument to date encode" / "... time encode"
// for fields out of range (month 13, day 31 of April, minute 60, ...).
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime &value);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &value);
// The parts of a value, rounded to the millisecond. A non-finite value or
// one outside the years 1..9999 raises EConvertError.
void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &minute,
                    int &second, int &msec);

// "YYYY-MM-DDTHH:MM:SS.ZZZ"; the date alone at exact midnight, the time
// alone on the zero day, the empty text for 0.
QString FormatIsoDateTime(TDateTime value);
// Reads the forms FormatIsoDateTime writes, chosen by length: "" gives 0;
// 10 a date; 12 a time; 21..23 date "T" time with 1..3 millisecond digits
// (read as an integer: ".25" is 25 ms); 24..29 cut to 23 (zone suffixes and
// extra digits dropped). Other lengths raise EConvertError "Can not convert
// string to TDateTime: <text>"; invalid fields raise the encoder's
// EConvertError, a millisecond text that is no number the integer error.
TDateTime ParseIsoDateTime(const QString &text);

// The platform's integer conversions: optional leading blanks, a sign, then
// decimal digits or "$"/"0x" hexadecimal. Anything else, or an overflow,
// raises EConvertError "'<text>' is not a valid integer value".
int StrToInt(const QString &text);
qint64 StrToInt64(const QString &text);
bool TryStrToInt(const QString &text, int &value);
bool TryStrToInt64(const QString &text, qint64 &value);
int StrToIntDef(const QString &text, int defaultValue);
qint64 StrToInt64Def(const QString &text, qint64 defaultValue);
// "True"/"False" in any case, or a number (non-zero is true). Anything else
// raises EConvertError "'<text>' is not a valid boolean value".
bool StrToBool(const QString &text);
bool TryStrToBool(const QString &text, bool &value);
// "True" / "False".
QString BoolToStr(bool value);

// The text form of a variant as the platform writes it: Null gives "",
// Booleans "True"/"False", numbers in decimal with "." as separator. A type
// without a text form raises EVariantError.
QString VarToStr(const QVariant &value);

// "/" becomes "\"; then, from the second character on, each "\\" pair
// becomes "\" in one pass (a leading UNC "\\" survives); then trailing "\"
// are removed while the text is longer than one character.
QString NormalizePath(const QString &text);
// The text with a closing "\"; an empty text stays empty.
QString IncludeTrailingSeparator(const QString &text);

// Standard CRC-32 (zlib) of the whole stream, read from its start; the
// position is put back afterwards. No stream or an empty one gives 0. A read
// error raises EInOutError; the abort request, EAbort between blocks.
quint32 StreamCRC32(QIODevice *stream);
// CRC-32 of a file given by a Windows-form name. A file that cannot be opened
// raises EFOpenError "Cannot open file "<name>". <system text>".
quint32 FileCRC32(const QString &fileName);

// Value bounds of the server data types.
constexpr qint64 MinInt64Value = std::numeric_limits<qint64>::min();
constexpr qint64 MaxInt64Value = std::numeric_limits<qint64>::max();
// The smallest and largest decimal (64-digit BCD) values as whole numbers.
const QString &MinBcdText();
const QString &MaxBcdText();
// 1900-01-01 and 4000-01-01.
TDateTime MinDateValue();
TDateTime MaxDateValue();
