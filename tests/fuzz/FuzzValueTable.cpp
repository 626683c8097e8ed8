// The escaped value lists of a fetch result: the server's counts and its
// text come from the same answer and may disagree. Input: field count, row
// count, the text.
#include "FuzzInput.h"

#include "server/NServerData.h"

#include <QVariant>

namespace {

// The decoders size their result by the counts alone, so a count of two
// billion allocates gigabytes before the text is looked at (reported, open).
// Larger shapes that the text can hold would only measure the machine's
// memory; those it cannot hold must be refused in order.
constexpr qint64 MaxCells = 1 << 16;
constexpr qint64 AlwaysAllowedCells = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const int fieldCount = input.IntField();
    const int rowCount = input.IntField();
    const QString text = input.RestText();
    const qint64 cells = qint64(qMax(0, fieldCount)) * qMax(0, rowCount);
    if (cells > AlwaysAllowedCells && cells > text.size() + 1) {
        bool refused = false;
        try {
            DecodeValueTable(text, fieldCount, rowCount);
        } catch (const EConvertError &) {
            refused = true;
        }
        FUZZ_CHECK(refused);
        return 0;
    }
    if (qint64(qMax(1, fieldCount)) * qMax(1, rowCount) > MaxCells)
        return 0;

    try {
        const TNValueTable table = DecodeValueTable(text, fieldCount, rowCount);
        FUZZ_CHECK(table.size() == qMax(0, fieldCount));
        for (const QStringList &column : table)
            FUZZ_CHECK(column.size() == qMax(0, rowCount));
    } catch (const Exception &) {
    }
    try {
        const QStringList list = DecodeValueList(text, fieldCount);
        FUZZ_CHECK(list.size() == qMax(0, fieldCount));
    } catch (const Exception &) {
    }

    // Values the client sends in the same form read back as they were
    // (carriage returns aside: the reader skips them).
    QStringList values = text.split(QLatin1Char(';'));
    for (QString &value : values)
        value.remove(QLatin1Char('\r'));
    const QString encoded = EncodeValueArray(QVariant(values));
    FUZZ_CHECK(DecodeValueList(encoded + QLatin1Char(';'), int(values.size())) == values);
    return 0;
}
