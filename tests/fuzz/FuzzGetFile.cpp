// A "get_file" answer as the download reads it: the response text through
// the server-error check and the response reader, the chunk with its size,
// the "finished" flag and the file time. The text reader the download uses
// must give the same chunk, or raise the same error, as the response reader
// and the DOM reader. Input: the file name and offset of the request, then
// the answer. The request itself must name the file the server listed,
// whatever characters that name holds.
#include "FuzzEnvironment.h"
#include "FuzzInput.h"

#include "common/Conversions.h"
#include "common/NXMLUtils.h"
#include "server/NServerEnvelope.h"
#include "server/NServerResponse.h"
#include "server/NServerResult.h"
#include "updater/engine/ServerDownload.h"

#include <functional>

namespace {

// Characters an XML 1.0 document may hold (attribute values normalise
// tabs and line breaks to blanks, so those are left out too).
bool xmlSafe(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
            return false;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            return false;
    }
    return true;
}

void checkRequest(const QString &name, qint64 offset)
{
    const QString request = GetFileRequestText(name, offset);
    if (!xmlSafe(name))
        return;
    const TXMLRoot root = LoadXMLRoot(request); // must parse: outside any try
    FUZZ_CHECK(root.tagName() == QStringLiteral("CLIENTUPDATE"));
    FUZZ_CHECK(root.attribute(QStringLiteral("action")) == QStringLiteral("get_file"));
    FUZZ_CHECK(root.attribute(QStringLiteral("file_name")) == name);
    FUZZ_CHECK(root.attribute(QStringLiteral("max_size")) == QStringLiteral("100000"));
    FUZZ_CHECK(root.attribute(QStringLiteral("offset")) == QString::number(offset));
}

// The chunk and its flags, or the error raised, as one comparable text.
QString outcome(const std::function<TFileChunk()> &read)
{
    try {
        const TFileChunk chunk = read();
        return QStringLiteral("%1 %2 %3 %4 ").arg(chunk.HasFileElement).arg(chunk.HasChunk).arg(chunk.Finished).arg(chunk.Time)
             + QString::fromLatin1(chunk.Data.toBase64());
    } catch (const Exception &e) {
        return e.ClassName() + QStringLiteral(": ") + e.Message();
    }
}

void compareReaders(const QString &text)
{
    const QString dom = outcome([&] {
        TXMLRoot response;
        ReadResponse(text, response);
        return TFileChunk::Read(response);
    });
    const QString stream = outcome([&] {
        TFileChunk chunk;
        chunk.Data = "the chunk before";
        ReadFileChunk(text, chunk);
        return chunk;
    });
    FUZZ_CHECK(dom == stream);
}

void readAnswer(const QString &text)
{
    try {
        if (const INServerErrorPtr error = ServerErrorFromText(text))
            error->RaiseException();
        compareReaders(text);
        TXMLRoot response;
        ReadResponse(text, response);
        const TFileChunk chunk = TFileChunk::Read(response);
        FUZZ_CHECK(chunk.HasChunk == !chunk.Data.isEmpty());
        FUZZ_CHECK(!chunk.HasChunk || chunk.HasFileElement);
        qint64 partSize = -1;
        if (chunk.HasChunk)
            FUZZ_CHECK(TryStrToInt64(response.attribute(QStringLiteral("part_size")), partSize)
                       && partSize == chunk.Data.size());
        const QDateTime time = DownloadFileTime(chunk.Time);
        if (time.isValid()) {
            FUZZ_CHECK(time.date().year() >= 1980 && time.date().year() <= 2107);
            FUZZ_CHECK(time.time().msec() == 0 && time.time().second() % 2 == 0);
        }
    } catch (const Exception &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzScratchFolder();
    TFuzzInput input(data, size);
    const QString name = input.TextField();
    const QByteArray offsetText = input.Field();
    const QString text = input.RestText();

    checkRequest(name, offsetText.trimmed().toLongLong());
    readAnswer(text);
    return 0;
}
