#pragma once
// The data forms of the session's job-status, metadata and fetch calls: the
// documents (or variant arrays) they arrive in, and the escaped value lists
// of the fetch request and its result.
#include "server/NServerMain.h"
#include "server/NServerTypes.h"

#include <QStringList>
#include <QVariant>

// A status document (the attributes of its "status" child) or a variant
// array of the six values in field order. A server error text raises its
// ENError; missing values raise the conversion errors.
TNServerJobStatus DecodeJobStatus(const QVariant &AData);
// A metadata document (children "fields", "header", "params" of field
// descriptions "type", "name", "len", "scale") or a variant array of three
// arrays, each of four parallel arrays (types, names, lengths, scales). A
// server error text raises its ENError.
TNServerMetadata DecodeMetadata(const QVariant &AData);

// Null, or an empty array: "emptyArray"; otherwise the elements as text,
// each ";", "\" and line feed escaped with "\", joined by ";". A value that
// is no array raises EVariantError.
QString EncodeValueArray(const QVariant &AValue);
// "\" takes the next character literally, ";" ends a value, a line feed a
// value and a row; carriage returns are skipped and text after the last
// separator is dropped. A value beyond the given bounds raises EConvertError
// (the server's counts and its data disagree).
TNValueTable DecodeValueTable(const QString &AText, int AFieldCount, int ARowCount);
// The one-dimensional form: values are stored by column alone.
QStringList DecodeValueList(const QString &AText, int ACount);

// A currency amount (times 10000) as the platform's currency-to-text
// conversion writes it ("12.5", "-0.0005", "0") and back; a text that is no
// number raises EConvertError.
QString CurrencyToText(qint64 AValue);
qint64 TextToCurrency(const QString &AText);
