// The text group of the XML helpers reads values straight out of large
// fetch results and job answers, without a parser, so it sees the server's
// text as it arrives. Input: a start position, an element name, the text.
#include "FuzzInput.h"

#include "common/HTMLEntities.h"
#include "common/NXMLUtils.h"
#include "common/XMLUtils.h"

namespace {

void readText(const QString &text, int start)
{
    qsizetype pos = start;
    QString result;
    try {
        ReadXMLText(text, pos, result);
    } catch (const Exception &) {
        return;
    }
    // It stops at the end or on markup that is not a CDATA section, and
    // never goes backwards.
    FUZZ_CHECK(pos >= qMin<qsizetype>(qMax(start, 0), text.size()));
    FUZZ_CHECK(pos >= text.size() || (text.at(pos) == QLatin1Char('<')
                                      && !QStringView(text).sliced(pos).startsWith(QLatin1String("<![CDATA["))));
}

void extractElement(const QString &text, const QString &name)
{
    QString value = QStringLiteral("stale");
    bool found = false;
    try {
        found = ExtractCDATAElement(text, name, value);
    } catch (const Exception &) {
        return;
    }
    if (!found)
        FUZZ_CHECK(value.isEmpty());
    else
        FUZZ_CHECK(text.contains(QLatin1Char('<') + name + QStringLiteral("><![CDATA[")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const int start = input.IntField();
    const QString name = input.TextField();
    const QString text = input.RestText();

    readText(text, start);
    extractElement(text, name);

    // The other text helpers read the same server texts; they never fail.
    HTMLDecode(text);
    ReplaceLineBreakEntities(text, true);
    ReplaceLineBreakEntities(text, false);
    const QString normalized = NormalizeLineBreaks(text);
    for (qsizetype i = 0; i < normalized.size(); ++i)
        if (normalized.at(i) == QLatin1Char('\n'))
            FUZZ_CHECK(i > 0 && normalized.at(i - 1) == QLatin1Char('\r'));
    return 0;
}
