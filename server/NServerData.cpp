#include "server/NServerData.h"

#include "common/Conversions.h"
#include "common/NXMLUtils.h"
#include "server/NServerEnvelope.h"
#include "server/NServerExec.h"
#include "server/NServerResult.h"

namespace {

int varToInt(const QVariant &value)
{
    bool ok = false;
    const int result = value.toInt(&ok);
    if (!ok || value.isNull())
        throw EVariantError(QStringLiteral("Could not convert variant of type (%1) into type (Integer)")
                                .arg(value.isValid() ? QString::fromLatin1(value.typeName()) : QStringLiteral("Null")));
    return result;
}

QVariant arrayItem(const QVariantList &array, int index)
{
    if (index < 0 || index >= array.size())
        throw EVariantError(QStringLiteral("Variant or safe array index out of bounds"));
    return array.at(index);
}

QVariantList toArray(const QVariant &value)
{
    const int type = value.metaType().id();
    if (type != QMetaType::QVariantList && type != QMetaType::QStringList)
        throw EVariantError(QStringLiteral("Variant is not an array"));
    return value.toList();
}

int attrInt(const QDomElement &node, const QString &name)
{
    return StrToInt(GetAttrRequired(node, name).toString());
}

QList<TNServerFieldDef> fieldsOf(const QDomElement &list)
{
    QList<TNServerFieldDef> fields;
    for (const QDomElement &field : ChildElements(list)) {
        TNServerFieldDef def;
        def.DataType = attrInt(field, QStringLiteral("type"));
        def.Name = GetAttrRequired(field, QStringLiteral("name")).toString();
        def.Length = attrInt(field, QStringLiteral("len"));
        def.Scale = attrInt(field, QStringLiteral("scale"));
        fields.append(def);
    }
    return fields;
}

QList<TNServerFieldDef> fieldsOf(const QVariant &arrays)
{
    const QVariantList parts = toArray(arrays);
    const QVariantList types = toArray(arrayItem(parts, 0));
    const QVariantList names = toArray(arrayItem(parts, 1));
    const QVariantList lengths = toArray(arrayItem(parts, 2));
    const QVariantList scales = toArray(arrayItem(parts, 3));
    QList<TNServerFieldDef> fields;
    for (int i = 0; i < types.size(); ++i) {
        TNServerFieldDef def;
        def.DataType = varToInt(types[i]);
        def.Name = VarToStr(arrayItem(names, i));
        def.Length = varToInt(arrayItem(lengths, i));
        def.Scale = varToInt(arrayItem(scales, i));
        fields.append(def);
    }
    return fields;
}

// Shared by the two decoders: where the value ends up is the caller's business.
template <typename Store>
void decodeValues(const QString &text, Store store)
{
    int col = 0, row = 0;
    QString value;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r'))
            continue;
        if (c == QLatin1Char('\\')) {
            if (++i < text.size())
                value += text[i];
        } else if (c == QLatin1Char(';')) {
            store(col++, row, value);
            value.clear();
        } else if (c == QLatin1Char('\n')) {
            store(col, row++, value);
            col = 0;
            value.clear();
        } else {
            value += c;
        }
    }
}

[[noreturn]] void outOfBounds(int col, int row, int cols, int rows)
{
    throw EConvertError(QStringLiteral("DecodeValueTable: значение [%1, %2] вне границ таблицы %3 x %4")
                            .arg(col).arg(row).arg(cols).arg(rows));
}

} // namespace

TNServerJobStatus DecodeJobStatus(const QVariant &AData)
{
    TNServerJobStatus status;
    if (AData.metaType().id() == QMetaType::QString) {
        const QString text = AData.toString();
        if (const INServerErrorPtr error = ServerErrorFromText(text))
            error->RaiseException();
        const QDomElement node = GetChildNode(LoadXMLRoot(text), QStringLiteral("status"));
        status.GlobalWorkAmount = attrInt(node, QStringLiteral("global_work_amount"));
        status.GlobalCompletionStatus = attrInt(node, QStringLiteral("global_completion_status"));
        status.GlobalTaskName = GetAttrRequired(node, QStringLiteral("global_task_name")).toString();
        status.LocalWorkAmount = attrInt(node, QStringLiteral("local_work_amount"));
        status.LocalCompletionStatus = attrInt(node, QStringLiteral("local_completion_status"));
        status.LocalTaskName = GetAttrRequired(node, QStringLiteral("local_task_name")).toString();
        return status;
    }
    const QVariantList values = toArray(AData);
    status.GlobalWorkAmount = varToInt(arrayItem(values, 0));
    status.GlobalCompletionStatus = varToInt(arrayItem(values, 1));
    status.GlobalTaskName = VarToStr(arrayItem(values, 2));
    status.LocalWorkAmount = varToInt(arrayItem(values, 3));
    status.LocalCompletionStatus = varToInt(arrayItem(values, 4));
    status.LocalTaskName = VarToStr(arrayItem(values, 5));
    return status;
}

TNServerMetadata DecodeMetadata(const QVariant &AData)
{
    TNServerMetadata data;
    if (AData.metaType().id() == QMetaType::QString) {
        const QString text = AData.toString();
        if (const INServerErrorPtr error = ServerErrorFromText(text))
            error->RaiseException();
        const TXMLRoot root = LoadXMLRoot(text);
        data.Fields = fieldsOf(GetChildNode(root, QStringLiteral("fields")));
        data.Header = fieldsOf(GetChildNode(root, QStringLiteral("header")));
        data.Params = fieldsOf(GetChildNode(root, QStringLiteral("params")));
        return data;
    }
    const QVariantList parts = toArray(AData);
    data.Fields = fieldsOf(arrayItem(parts, 0));
    data.Header = fieldsOf(arrayItem(parts, 1));
    data.Params = fieldsOf(arrayItem(parts, 2));
    return data;
}

QString EncodeValueArray(const QVariant &AValue)
{
    if (!AValue.isValid() || AValue.isNull())
        return QStringLiteral("emptyArray");
    const QVariantList items = toArray(AValue);
    if (items.isEmpty())
        return QStringLiteral("emptyArray");
    QStringList texts;
    texts.reserve(items.size());
    for (const QVariant &item : items) {
        QString text = VarToStr(item);
        QString escaped;
        escaped.reserve(text.size());
        for (const QChar c : text) {
            if (c == QLatin1Char(';') || c == QLatin1Char('\\') || c == QLatin1Char('\n'))
                escaped += QLatin1Char('\\');
            escaped += c;
        }
        texts.append(escaped);
    }
    return texts.join(QLatin1Char(';'));
}

// The counts come from the server: a shape far larger than its text could
// fill would only exhaust memory. Small shapes may leave values out.
static void checkTableSize(const QString &AText, qint64 ACells)
{
    constexpr qint64 AlwaysAllowed = 1 << 20;
    if (ACells > AlwaysAllowed && ACells > qint64(AText.size()) + 1)
        throw EConvertError(QStringLiteral("A table of %1 values does not fit a text of %2 characters")
                                .arg(ACells)
                                .arg(AText.size()));
}

TNValueTable DecodeValueTable(const QString &AText, int AFieldCount, int ARowCount)
{
    const int cols = qMax(0, AFieldCount), rows = qMax(0, ARowCount);
    checkTableSize(AText, qint64(cols) * rows);
    TNValueTable table(cols, QStringList(rows));
    decodeValues(AText, [&](int col, int row, const QString &value) {
        if (col >= cols || row >= rows)
            outOfBounds(col, row, cols, rows);
        table[col][row] = value;
    });
    return table;
}

QStringList DecodeValueList(const QString &AText, int ACount)
{
    const int count = qMax(0, ACount);
    checkTableSize(AText, count);
    QStringList list(count);
    decodeValues(AText, [&](int col, int, const QString &value) {
        if (col >= count)
            outOfBounds(col, 0, count, 1);
        list[col] = value;
    });
    return list;
}

QString CurrencyToText(qint64 AValue)
{
    const bool negative = AValue < 0;
    // The magnitude as unsigned, so that the smallest value has one too.
    const quint64 magnitude = negative ? quint64(0) - quint64(AValue) : quint64(AValue);
    QString text = QString::number(magnitude / 10000);
    if (const quint64 fraction = magnitude % 10000) {
        QString digits = QStringLiteral("%1").arg(fraction, 4, 10, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += QLatin1Char('.') + digits;
    }
    return negative ? QLatin1Char('-') + text : text;
}

qint64 TextToCurrency(const QString &AText)
{
    const QString text = AText.trimmed();
    const auto invalid = [&] {
        return EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(AText));
    };
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? text : text.left(dot);
    QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    const bool negative = whole.startsWith(QLatin1Char('-'));
    if (negative || whole.startsWith(QLatin1Char('+')))
        whole.remove(0, 1);
    const auto digitsOnly = [](const QString &s) {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
    };
    if ((whole.isEmpty() && fraction.isEmpty()) || !digitsOnly(whole) || !digitsOnly(fraction))
        throw invalid();
    bool round = false;
    if (fraction.size() > 4) {
        round = fraction[4] >= QLatin1Char('5');
        fraction.truncate(4);
    }
    fraction = fraction.leftJustified(4, QLatin1Char('0'));
    bool ok = true;
    const qint64 units = whole.isEmpty() ? 0 : whole.toLongLong(&ok);
    if (!ok || units > MaxInt64Value / 10000 - 1)
        throw invalid();
    const qint64 value = units * 10000 + fraction.toLongLong() + (round ? 1 : 0);
    return negative ? -value : value;
}

void TNServer::GetJobStatus(int AJob_ID, TNServerJobStatus &Data)
{
    QString text;
    throughTransport([&](INServerConnection &intf) { intf.GetJobStatus(AJob_ID, text); });
    Data = DecodeJobStatus(text);
}

void TNServer::GetMetadata(const QString &AProviderName, TNServerMetadata &Data)
{
    QString text;
    throughTransport([&](INServerConnection &intf) { intf.GetMetadata(AProviderName, text); });
    Data = DecodeMetadata(text);
}

TNValueTable TNServer::Fetch(const QString &ProviderName, const QVariant &paramNames, const QVariant &paramValues,
                             const QVariant &fields, const QVariant &indexFieldNames,
                             const QVariant &indexFieldValues, int maxRows, const QVariant &headFields,
                             QStringList &header, bool &finished, qint64 &dataVersion, int &recordCount,
                             QStringList &deletedRecords)
{
    const INServerTaskPtr task = GetNServerTaskIntf(1, QStringLiteral("DATASETFETCH"), QStringLiteral("fetch"));
    task->SetAttribute(QStringLiteral("providerName"), ProviderName);
    task->SetAttribute(QStringLiteral("paramNames"), EncodeValueArray(paramNames));
    task->SetAttribute(QStringLiteral("paramValues"), EncodeValueArray(paramValues));
    task->SetAttribute(QStringLiteral("fields"), EncodeValueArray(fields));
    task->SetAttribute(QStringLiteral("indexFieldNames"), EncodeValueArray(indexFieldNames));
    task->SetAttribute(QStringLiteral("indexFieldValues"), EncodeValueArray(indexFieldValues));
    task->SetAttribute(QStringLiteral("headFields"), EncodeValueArray(headFields));
    task->SetAttribute(QStringLiteral("maxRows"), QString::number(maxRows));
    task->SetAttribute(QStringLiteral("dataVersion"), CurrencyToText(dataVersion));
    task->SetAttribute(QStringLiteral("zip_result"), FServerCompression ? QStringLiteral("1") : QStringLiteral("0"));
    QString text;
    task->Exec(text);

    const auto count = [&text](const char *name) {
        return ExtractInt(text, QLatin1String(name) + QStringLiteral("=\""), QStringLiteral("\""));
    };
    recordCount = count("recordCount");
    const int fieldCount = count("fieldCount");
    const int rowCount = count("rowCount");
    const int headerCount = count("headerCount");
    const int deletedCount = count("deletedCount");
    dataVersion = TextToCurrency(ExtractVal(text, QStringLiteral("dataVersion=\""), QStringLiteral("\"")));
    QString finishedText;
    finished = ExtractBetween(text, QStringLiteral("finished=\""), QStringLiteral("\""), finishedText)
            && finishedText == QLatin1String("1");

    QString headerText, deletedText, resultText;
    ExtractCDATAElement(text, QStringLiteral("HEADER"), headerText);
    ExtractCDATAElement(text, QStringLiteral("DELETED"), deletedText);
    ExtractCDATAElement(text, QStringLiteral("RESULT"), resultText);
    header = DecodeValueList(headerText, headerCount);
    deletedRecords = DecodeValueList(deletedText, deletedCount);
    return DecodeValueTable(resultText, fieldCount, rowCount);
}
