/*
 * Collects request parameters and writes them out as one form body. SetParam, which AddParams also
 * goes through, is where entries are added, so it keeps names unique and FCount in step with the
 * storage. EncodeParams then walks the entries in order, sending dates through DateTimeToParam and
 * other values through URLEncode.
 */
#include "server/transport/HTTPParams.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

void TfxHttpParams::ClearParams()
{
    // The count must fall with the storage: SetParam grows the vector just when FCount is a
    // multiple of 8, so a count left at 3 would make it write into an empty vector.
    FParams.clear();
    FParams.shrink_to_fit();
    FCount = 0;
}

bool TfxHttpParams::IndexOfParam(const QString &AName, int &AIndex) const
{
    const QString key = AName.toLower();
    for (int i = 0; i < FCount; ++i) {
        if (QString::localeAwareCompare(FParams[size_t(i)].Name.toLower(), key) == 0) {
            AIndex = i;
            return true;
        }
    }
    AIndex = -1;
    return false;
}

void TfxHttpParams::SetParam(const QString &AName, const QVariant &AValue)
{
    int index;
    if (IndexOfParam(AName, index)) {
        FParams[size_t(index)].Value = AValue;
        return;
    }
    // At 0 entries the storage becomes 8, at 8 it becomes 16. The slots past FCount are blank, so
    // loops must stop at FCount, not at the vector's size.
    if (FCount % 8 == 0)
        FParams.resize(size_t(FCount) + 8);
    FParams[size_t(FCount)] = {AName, AValue};
    ++FCount;
}

void TfxHttpParams::AddParams(const TfxHttpParams &AOther)
{
    for (int i = 0; i < AOther.FCount; ++i)
        SetParam(AOther.FParams[size_t(i)].Name, AOther.FParams[size_t(i)].Value);
}

QString TfxHttpParams::EncodeParams() const
{
    QString result;
    for (int i = 0; i < FCount; ++i) {
        const TfxHttpParam &p = FParams[size_t(i)];
        if (!p.Name.isEmpty()) {
            if (!result.isEmpty())
                result += QLatin1Char('&');
            result += p.Name;
        }
        if (!p.Value.isValid() || p.Value.isNull())
            continue;
        result += QLatin1Char('=');
        switch (p.Value.typeId()) {
        case QMetaType::QDateTime:
            result += DateTimeToParam(QDateTimeToDateTime(p.Value.toDateTime()));
            break;
        case QMetaType::QDate:
            // A plain date takes the same path as a date-time; with a time part of zero,
            // DateTimeToParam writes the date alone.
            result += DateTimeToParam(QDateTimeToDateTime(p.Value.toDate().startOfDay()));
            break;
        default:
            result += URLEncode(VarToStr(p.Value));
        }
    }
    return result;
}

QString URLEncode(const QString &AText)
{
    static const char hex[] = "0123456789ABCDEF";
    QString result;
    result.reserve(AText.size() * 3 / 2);
    for (QChar ch : AText) {
        const char16_t c = ch.unicode();
        const bool punct = (c >= 32 && c <= 47) || (c >= 58 && c <= 63) || (c >= 91 && c <= 96)
            || (c >= 123 && c <= 126);
        if (punct) {
            result += QLatin1Char('%');
            // Two digits are enough because the ranges above end at 126: "/" is 47, so 47 >> 4
            // gives 2, 47 & 15 gives F, and the result is "%2F".
            result += QLatin1Char(hex[c >> 4]);
            result += QLatin1Char(hex[c & 0xF]);
        } else {
            result += ch;
        }
    }
    return result;
}

QString DateTimeToParam(TDateTime AValue)
{
    // The whole part counts days and the fraction is the time of day: 0.5 has no date part and
    // gives "12:00:00.000".
    const double datePart = std::trunc(AValue);
    const double timePart = AValue - datePart;
    const bool hasDate = datePart > 0;
    const bool hasTime = timePart > 0;
    if (!hasDate && !hasTime)
        return QString();

    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(AValue, year, month, day, hour, minute, second, msec);
    QString result;
    if (hasDate)
        result = QDate(year, month, day).toString(QStringLiteral("yyyy-MM-dd"));
    if (hasTime) {
        if (hasDate)
            result += QLatin1Char('T');
        result += QTime(hour, minute, second, msec).toString(QStringLiteral("HH:mm:ss.zzz"));
    }
    return result;
}
