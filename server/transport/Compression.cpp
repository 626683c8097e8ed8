#include "server/transport/Compression.h"

#include <QBuffer>
#include <QIODevice>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

constexpr char Marker[] = "gzipv2";
constexpr qsizetype MarkerSize = 6;
constexpr qsizetype HeaderSize = 10;
constexpr qsizetype TrailerSize = 8;

// FLG bits of the gzip header.
constexpr unsigned char FlagHCRC = 0x02;
constexpr unsigned char FlagExtra = 0x04;
constexpr unsigned char FlagName = 0x08;
constexpr unsigned char FlagComment = 0x10;
constexpr unsigned char FlagReserved = 0xE0;

// zlib counts in uInt; larger blocks are fed in slices of this size.
constexpr qsizetype MaxSlice = std::numeric_limits<uInt>::max();

// Deflate cannot expand more than about 1032:1; the length stored in the
// trailer is believed only up to that bound, so a forged trailer cannot
// make us reserve gigabytes.
constexpr qsizetype MaxRatio = 1032;

[[noreturn]] void dataError()
{
    // zlib's own text for Z_DATA_ERROR.
    throw EZDecompressionError(QStringLiteral("data error"));
}

bool hasMarker(const char *data, qsizetype size)
{
    return size >= MarkerSize && std::equal(Marker, Marker + MarkerSize, data);
}

quint32 readLE32(const unsigned char *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

void writeLE32(char *p, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((value >> (8 * i)) & 0xFF);
}

quint32 crcOf(const char *data, qsizetype size)
{
    uLong crc = crc32_z(0L, Z_NULL, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef *>(data), size_t(size));
    return quint32(crc);
}

// Offset of the deflate data after the gzip header starting at pos.
qsizetype skipHeader(const unsigned char *data, qsizetype size, qsizetype pos)
{
    if (size - pos < HeaderSize)
        dataError();
    const unsigned char *h = data + pos;
    if (h[0] != 31 || h[1] != 139 || h[2] != 8 || (h[3] & FlagReserved) != 0)
        dataError();
    const unsigned char flags = h[3];
    pos += HeaderSize;
    if (flags & FlagExtra) {
        if (size - pos < 2)
            dataError();
        const qsizetype extra = qsizetype(data[pos]) | (qsizetype(data[pos + 1]) << 8);
        pos += 2 + extra;
    }
    for (unsigned char flag : {FlagName, FlagComment}) {
        if (!(flags & flag))
            continue;
        while (pos < size && data[pos] != 0)
            ++pos;
        ++pos; // the terminating zero
    }
    if (flags & FlagHCRC)
        pos += 2;
    if (pos > size)
        dataError();
    return pos;
}

struct InflateGuard {
    z_stream *stream;
    ~InflateGuard() { inflateEnd(stream); }
};

void dropTrailingBlanks(QByteArray &out)
{
    qsizetype end = out.size();
    while (end > 0 && static_cast<unsigned char>(out.at(end - 1)) < 33)
        --end;
    out.truncate(end);
}

// The size the trailer claims, believed up to the bound of deflate.
qsizetype expectedSize(const unsigned char *data, qsizetype size, qsizetype pos, qsizetype maxSize)
{
    const qsizetype claimed = size >= TrailerSize ? qsizetype(readLE32(data + size - 4)) : 0;
    const qsizetype expected = std::max<qsizetype>(std::min(claimed, (size - pos) * MaxRatio + 64), 256);
    return maxSize > 0 ? std::min(expected, maxSize + 1) : expected;
}

// The next size of an output buffer that is full: twice as large, but never
// more than one byte past maxSize, which then tells that the block is too large.
qsizetype grown(qsizetype size, qsizetype maxSize)
{
    if (maxSize > 0 && size > maxSize)
        throw EZUnpackLimitExceeded(QStringLiteral("unpacked data exceeds %1 bytes").arg(maxSize));
    return maxSize > 0 ? std::min(size * 2, maxSize + 1) : size * 2;
}

// ISA-L's inflate, which also checks the trailer's CRC and length: several
// times zlib's speed. Nothing when it refuses the member (or the member does
// not fit its 32-bit counters): zlib then decides, so that a damaged member
// fails exactly as it always did.
std::optional<QByteArray> unpackFast(const unsigned char *data, qsizetype size, qsizetype pos, qsizetype maxSize)
{
    constexpr qsizetype Max32 = std::numeric_limits<uint32_t>::max();
    if (size - pos > Max32)
        return std::nullopt;
    inflate_state s;
    isal_inflate_init(&s);
    s.crc_flag = ISAL_GZIP_NO_HDR_VER;
    s.next_in = const_cast<uint8_t *>(data + pos);
    s.avail_in = uint32_t(size - pos);
    QByteArray out(expectedSize(data, size, pos, maxSize), Qt::Uninitialized);
    for (;;) {
        const qsizetype produced = qsizetype(s.total_out);
        if (produced == out.size()) {
            const qsizetype next = grown(out.size(), maxSize);
            if (next > Max32)
                return std::nullopt;
            out.resize(next);
        }
        const uint32_t inBefore = s.avail_in;
        s.next_out = reinterpret_cast<uint8_t *>(out.data() + produced);
        s.avail_out = uint32_t(out.size() - produced);
        if (isal_inflate(&s) != ISAL_DECOMP_OK)
            return std::nullopt;
        if (s.block_state == ISAL_BLOCK_FINISH) {
            if (maxSize > 0 && qsizetype(s.total_out) > maxSize)
                grown(qsizetype(s.total_out), maxSize);
            break;
        }
        // All input used with room left, or no progress: the member was cut short.
        if (s.avail_out != 0 && (s.avail_in == 0 || s.avail_in == inBefore))
            return std::nullopt;
    }
    out.truncate(qsizetype(s.total_out));
    return out;
}

// The gzip member that follows the marker, unpacked, with its trailer checked
// and the trailing blanks removed.
QByteArray unpack(const char *block, qsizetype size, qsizetype maxSize)
{
    const auto *data = reinterpret_cast<const unsigned char *>(block);
    qsizetype pos = skipHeader(data, size, MarkerSize);
    if (std::optional<QByteArray> fast = unpackFast(data, size, pos, maxSize)) {
        dropTrailingBlanks(*fast);
        return std::move(*fast);
    }

    z_stream s{};
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK)
        throw EZDecompressionError(QStringLiteral("zlib inflate initialisation failed"));
    InflateGuard guard{&s};

    QByteArray out;
    out.resize(expectedSize(data, size, pos, maxSize));

    qsizetype produced = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (produced == out.size())
            out.resize(grown(out.size(), maxSize));
        const qsizetype inSlice = std::min(size - pos, MaxSlice);
        const qsizetype outSlice = std::min(out.size() - produced, MaxSlice);
        s.next_in = const_cast<Bytef *>(data + pos);
        s.avail_in = uInt(inSlice);
        s.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        s.avail_out = uInt(outSlice);
        rc = inflate(&s, Z_NO_FLUSH);
        pos += inSlice - qsizetype(s.avail_in);
        produced += outSlice - qsizetype(s.avail_out);
        if (rc == Z_STREAM_END)
            break;
        // Z_BUF_ERROR with all input used means the member was cut short.
        if (rc == Z_BUF_ERROR && pos < size)
            continue;
        if (rc != Z_OK)
            dataError();
    }
    if (maxSize > 0 && produced > maxSize)
        grown(produced, maxSize);
    out.resize(produced);

    // A member without its trailer, or with one that does not match, is a
    // damaged transfer: never hand its content on as if it were whole.
    if (size - pos < TrailerSize)
        dataError();
    if (readLE32(data + pos) != crcOf(out.constData(), out.size())
        || readLE32(data + pos + 4) != quint32(quint64(out.size()) & 0xFFFFFFFFu))
        dataError();

    dropTrailingBlanks(out);
    return out;
}

struct DeflateGuard {
    z_stream *stream;
    ~DeflateGuard() { deflateEnd(stream); }
};

} // namespace

void CompressBytes(QByteArray &AData)
{
    if (AData.size() <= CompressionThreshold)
        return;

    z_stream s{};
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZCompressionError(QStringLiteral("zlib deflate initialisation failed"));
    DeflateGuard guard{&s};

    const qsizetype size = AData.size();
    // A request of many names deflates to a sixth or less: the output starts
    // at a quarter of the input and grows as needed, instead of the bound of
    // the worst case (the input's size once more) held beside the input.
    // deflate writes the same bytes whatever room it is given.
    const qsizetype bound = qsizetype(deflateBound(&s, uLong(size)));
    const qsizetype frame = MarkerSize + HeaderSize + TrailerSize;
    QByteArray out;
    out.resize(frame + std::min(bound, size / 4 + 4096));
    char *p = out.data();
    std::copy(Marker, Marker + MarkerSize, p);
    const unsigned char header[HeaderSize] = {31, 139, 8, 0, 0, 0, 0, 0, 0, 0};
    std::copy(header, header + HeaderSize, reinterpret_cast<unsigned char *>(p + MarkerSize));

    const auto *in = reinterpret_cast<const Bytef *>(AData.constData());
    qsizetype consumed = 0;
    qsizetype written = MarkerSize + HeaderSize;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (out.size() - TrailerSize - written < 4096) {
            out.resize(std::min(frame + bound, out.size() + out.size() / 2));
            p = out.data();
        }
        const qsizetype inSlice = std::min(size - consumed, MaxSlice);
        const qsizetype outSlice = std::min(out.size() - TrailerSize - written, MaxSlice);
        s.next_in = const_cast<Bytef *>(in + consumed);
        s.avail_in = uInt(inSlice);
        s.next_out = reinterpret_cast<Bytef *>(p + written);
        s.avail_out = uInt(outSlice);
        const bool last = consumed + inSlice == size;
        rc = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
        consumed += inSlice - qsizetype(s.avail_in);
        written += outSlice - qsizetype(s.avail_out);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw EZCompressionError(QStringLiteral("zlib deflate failed (%1)").arg(rc));
    }

    writeLE32(p + written, crcOf(AData.constData(), size));
    writeLE32(p + written + 4, quint32(quint64(size) & 0xFFFFFFFFu));
    out.resize(written + TrailerSize);
    out.squeeze();
    AData = std::move(out);
}

void DecompressBytes(QByteArray &AData, qint64 AMaxSize)
{
    if (!hasMarker(AData.constData(), AData.size()))
        return;
    AData = unpack(AData.constData(), AData.size(), qsizetype(AMaxSize));
}

void ReadResponseBytes(QIODevice *AStream, QByteArray &AData, qint64 AMaxSize)
{
    AData.clear();
    if (!AStream)
        return;
    if (auto *buffer = qobject_cast<QBuffer *>(AStream)) {
        // Shares the body instead of copying it.
        AData = buffer->buffer();
    } else {
        AStream->seek(0);
        AData = AStream->readAll();
    }
    DecompressBytes(AData, AMaxSize);
}
