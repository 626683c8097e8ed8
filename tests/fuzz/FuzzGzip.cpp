// The decoder of compressed result blocks ("gzipv2" + a gzip member), fed by
// whatever the server or a broken connection delivers. Besides not crashing,
// it must agree with zlib's own gzip reader: a member zlib reads is unpacked
// to the same bytes (less the trailing blanks); a member zlib rejects is
// refused, except for a header CRC, which the decoder skips unchecked. Both
// entry points give the same answer, and a plain block is left as it is.
#include "FuzzInput.h"

#include "server/transport/Compression.h"

#include <QBuffer>
#include <QIODevice>

#include <optional>
#include <zlib.h>

namespace {

constexpr qsizetype MarkerSize = 6;

// A stream that is not a QBuffer, so ReadResponseBytes takes its reading path.
class TByteDevice : public QIODevice {
public:
    explicit TByteDevice(const QByteArray &bytes) : FBytes(bytes) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return FBytes.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, qint64(FBytes.size()) - pos());
        if (count <= 0)
            return 0;
        memcpy(data, FBytes.constData() + pos(), size_t(count));
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray FBytes;
};

std::optional<QByteArray> zlibGunzip(const QByteArray &block)
{
    z_stream s{};
    if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK)
        FuzzCheckFailed("inflateInit2", __FILE__, __LINE__);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.constData() + MarkerSize));
    s.avail_in = uInt(block.size() - MarkerSize);
    QByteArray out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        char chunk[16384];
        s.next_out = reinterpret_cast<Bytef *>(chunk);
        s.avail_out = sizeof chunk;
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(chunk, qsizetype(sizeof chunk - s.avail_out));
    }
    inflateEnd(&s);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    while (!out.isEmpty() && static_cast<unsigned char>(out.back()) < 33)
        out.chop(1);
    return out;
}

std::optional<QByteArray> decompressed(QByteArray block)
{
    try {
        DecompressBytes(block);
        return block;
    } catch (const EZDecompressionError &) {
        return std::nullopt;
    }
}

std::optional<QByteArray> readThrough(QIODevice &device)
{
    try {
        QByteArray result;
        ReadResponseBytes(&device, result);
        return result;
    } catch (const EZDecompressionError &) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const QByteArray block = input.Rest();

    const std::optional<QByteArray> result = decompressed(block);
    QBuffer buffer;
    buffer.setData(block);
    buffer.open(QIODevice::ReadOnly);
    TByteDevice device(block);
    FUZZ_CHECK(readThrough(buffer) == result);
    FUZZ_CHECK(readThrough(device) == result);

    if (!block.startsWith("gzipv2")) {
        FUZZ_CHECK(result == block);
        // The same bytes, made long enough to be compressed, come back whole.
        QByteArray plain = block.isEmpty() ? QByteArray("x") : block;
        while (plain.size() <= CompressionThreshold)
            plain += plain;
        QByteArray packed = plain;
        CompressBytes(packed);
        FUZZ_CHECK(packed.startsWith(QByteArray("gzipv2\x1f\x8b\x08", 9)));
        while (!plain.isEmpty() && static_cast<unsigned char>(plain.back()) < 33)
            plain.chop(1);
        FUZZ_CHECK(decompressed(packed) == plain);
        return 0;
    }

    const std::optional<QByteArray> reference = zlibGunzip(block);
    if (reference)
        FUZZ_CHECK(result == reference);
    const bool headerCrc = block.size() > MarkerSize + 3 && (block[MarkerSize + 3] & 0x02);
    if (result && !headerCrc)
        FUZZ_CHECK(reference.has_value());
    return 0;
}
