#pragma once
// Name/value lists that become the URL-encoded body of a form request.
// Names are unique without regard to case; entries keep the order of their
// first insertion.
#include "common/Conversions.h"

#include <QString>
#include <QVariant>

#include <vector>

struct TfxHttpParam {
    QString Name;
    QVariant Value; // an invalid QVariant is Null; a QDateTime a date-time
};

struct TfxHttpParams {
    std::vector<TfxHttpParam> FParams; // capacity, grown 8 entries at a time
    int FCount = 0;                    // entries in use

    void ClearParams();
    // Linear search from the first entry; names compared without regard to
    // case (locale-aware).
    bool IndexOfParam(const QString &AName, int &AIndex) const;
    // Replaces the value of an existing name, else appends the pair.
    void SetParam(const QString &AName, const QVariant &AValue);
    // SetParam for each entry of AOther, in order.
    void AddParams(const TfxHttpParams &AOther);
    // name=value pairs joined by "&"; a Null value gives the name alone, an
    // empty name nothing. Values are URLEncode'd (date-times DateTimeToParam'd);
    // names are written as they are.
    QString EncodeParams() const;
};

// Every character with a code in 32-47, 58-63, 91-96 or 123-126 (blank and
// ASCII punctuation) becomes "%XX" in upper-case hexadecimal; all others
// (letters, digits, controls, non-ASCII text) are copied unchanged.
QString URLEncode(const QString &AText);

// "YYYY-MM-DD" when the date part is positive, "HH:MM:SS.ZZZ" when the time
// part is, joined by "T" when both are; empty when neither is.
QString DateTimeToParam(TDateTime AValue);
