/*
 * Tests the packing of request and response bodies. A packed block is the six-byte marker "gzipv2"
 * followed by a gzip member: a header, a raw deflate stream and a trailer with checksum and
 * length. Helpers build members directly with zlib, or have gzip and python3 make or read them, so
 * that CompressBytes and DecompressBytes are not checked only against each other. The later tests
 * cover damaged blocks, reading from streams and the limit on unpacked size.
 */
#include "server/transport/Compression.h"
#include "support/ErrorText.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Text that compresses but is not trivially repetitive.
QByteArray sampleText(int size)
{
    QByteArray text;
    text.reserve(size);
    // Whole rows are added until the size is reached, then the excess is cut, so the length is
    // exact; tests at the 8192-byte boundary depend on that. The size must be at least 1, since
    // the last byte is overwritten.
    for (int i = 0; text.size() < size; ++i)
        text += "<ROW id=\"" + QByteArray::number(i) + "\" name=\"файл_" + QByteArray::number(i * 7919 % 1000) + "\"/>\n";
    text.truncate(size);
    text[size - 1] = 'X'; // no trailing blank, so a round trip is exact
    return text;
}

QByteArray runFilter(const QString &program, const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    // The filter reads until end of input; with the channel left open it would wait for more and
    // the call would run into its timeout.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

QString python()
{
    // Empty when python3 is not on the path; callers test for that and skip.
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// A raw deflate stream of data, for members built by hand.
QByteArray rawDeflate(const QByteArray &data)
{
    z_stream s{};
    // Negative window bits make zlib leave out its own header and checksum, since the tests put
    // the gzip ones around the stream themselves.
    deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the result can have, so a single deflate call with
    // Z_FINISH completes the stream.
    QByteArray out(int(deflateBound(&s, data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    // Cuts off the unused part of the buffer; left in, it would stand between the stream and the
    // trailer.
    out.resize(int(s.total_out));
    deflateEnd(&s);
    return out;
}

// Lowest byte first, as gzip stores its numbers: 20000 is 0x4E20 and becomes 20 4E 00 00.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

QByteArray trailerOf(const QByteArray &plain)
{
    // The checksum comes first and the length second, both over the unpacked data.
    return le32(quint32(crc32(0, reinterpret_cast<const Bytef *>(plain.constData()), uInt(plain.size()))))
        + le32(quint32(plain.size()));
}

} // namespace

TEST(Compression, OnlyBlocksOver8192BytesAreCompressed)
{
    // The boundary is strict: 8192 bytes stay untouched, while 8193 are packed.
    QByteArray exact = sampleText(8192);
    const QByteArray original = exact;
    CompressBytes(exact);
    EXPECT_EQ(exact, original);

    QByteArray over = sampleText(8193);
    CompressBytes(over);
    // Makes sure there is something after the 6 marker and 10 header bytes compared below.
    ASSERT_GT(over.size(), 16);
    EXPECT_LT(over.size(), 8193);
    // Marker, then the fixed ten header bytes: no flags, no time, no OS.
    const QByteArray head = QByteArray("gzipv2") + QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\0", 10);
    EXPECT_EQ(over.left(16), head);
}

TEST(Compression, RoundTripRestoresTheBlock)
{
    for (int size : {8193, 100000, 3 * 1024 * 1024}) {
        const QByteArray plain = sampleText(size);
        QByteArray data = plain;
        CompressBytes(data);
        // A block left unpacked would also survive the round trip, so the marker is checked first.
        ASSERT_TRUE(data.startsWith("gzipv2")) << size;
        DecompressBytes(data);
        EXPECT_EQ(data, plain) << size;
    }
}

// Bytes that do not compress: the block comes out larger than its input.
QByteArray noise(int size)
{
    QByteArray bytes(size, '\0');
    // The fixed seed gives the same bytes on every run. It must not be zero, because shifts and
    // XORs would keep a zero state at zero forever.
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (char &b : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = char(state);
    }
    bytes[size - 1] = 'X'; // no trailing blank, so a round trip is exact
    return bytes;
}

// However the output buffer is grown, a block is the marker, the header, the
// one deflate stream of the request's settings that zlib makes in one call,
// and the trailer: what the server has always received.
TEST(Compression, BlockIsTheOneShotDeflateOfItsInput)
{
    // The smallest packed size, a large text, data that grows when packed, and one repeated byte
    // put different demands on the output buffer.
    const QByteArray cases[] = {sampleText(8193), sampleText(3 * 1024 * 1024), noise(1024 * 1024), QByteArray(70000, 'a')};
    for (const QByteArray &plain : cases) {
        z_stream s{};
        // Level, window and memory level must equal those of CompressBytes, because the comparison
        // is byte for byte. rawDeflate() uses other settings, so it cannot supply the expected
        // stream here.
        ASSERT_EQ(deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
        QByteArray stream(qsizetype(deflateBound(&s, uLong(plain.size()))), '\0');
        s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
        s.avail_in = uInt(plain.size());
        s.next_out = reinterpret_cast<Bytef *>(stream.data());
        s.avail_out = uInt(stream.size());
        ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
        stream.resize(qsizetype(s.total_out));
        deflateEnd(&s);

        QByteArray block = plain;
        CompressBytes(block);
        EXPECT_EQ(block, QByteArray("gzipv2") + QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\0", 10) + stream + trailerOf(plain))
            << plain.size() << " bytes";
        DecompressBytes(block);
        EXPECT_EQ(block, plain) << plain.size() << " bytes";
    }
}

TEST(Compression, OurBlocksUnpackWithStandardTools)
{
    const QByteArray plain = sampleText(50000);
    QByteArray block = plain;
    CompressBytes(block);
    // Standard tools do not know the six-byte marker, so it is removed.
    const QByteArray member = block.mid(6);

    EXPECT_EQ(runFilter(QStringLiteral("gzip"), {QStringLiteral("-dc")}, member), plain);
    // The skip leaves the test at this point, so it comes after the gzip check, which has then
    // already run.
    if (python().isEmpty())
        GTEST_SKIP() << "python3 not found; checked with gzip only";
    EXPECT_EQ(runFilter(python(), {QStringLiteral("-c"),
                                   QStringLiteral("import sys,gzip; sys.stdout.buffer.write("
                                                  "gzip.decompress(sys.stdin.buffer.read()))")},
                        member),
              plain);
}

TEST(Compression, MembersOfOtherMakersUnpack)
{
    const QByteArray plain = sampleText(20000);

    // gzip names the file in the header (FNAME) when it compresses a file.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(plain);
    // Flushes the text for gzip to read; the temporary file itself stays until the object goes.
    file.close();
    QProcess gz;
    gz.start(QStringLiteral("gzip"), {QStringLiteral("-c"), file.fileName()});
    ASSERT_TRUE(gz.waitForFinished(30000));
    QByteArray fromGzip = "gzipv2" + gz.readAllStandardOutput();
    // Confirms the premise of this case: flag byte 08 says a file name follows the fixed header.
    ASSERT_TRUE(fromGzip.mid(6, 4) == QByteArray("\x1f\x8b\x08\x08", 4)) << "expected FNAME set by gzip";
    DecompressBytes(fromGzip);
    EXPECT_EQ(fromGzip, plain);

    // Every optional header part at once: extra field, name, comment, header CRC.
    QByteArray handMade = QByteArray("gzipv2") + QByteArray("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10);
    // Flags 0x1e are 2 + 4 + 8 + 16, one bit for each optional part. The parts must follow in this
    // order: the extra field with its length 4 in two bytes, the name and the comment each ended
    // by a zero, then two bytes of header CRC, which are fixed here and not computed.
    handMade += QByteArray("\x04\0abcd", 6) + QByteArray("name.xml\0", 9) + QByteArray("a comment\0", 10)
        + QByteArray("\x12\x34", 2) + rawDeflate(plain) + trailerOf(plain);
    DecompressBytes(handMade);
    EXPECT_EQ(handMade, plain);

    if (python().isEmpty())
        GTEST_SKIP() << "python3 not found; checked with gzip only";
    QByteArray fromPython = "gzipv2" + runFilter(python(), {QStringLiteral("-c"),
                                       QStringLiteral("import sys,gzip; sys.stdout.buffer.write("
                                                      "gzip.compress(sys.stdin.buffer.read()))")},
                                       plain);
    DecompressBytes(fromPython);
    EXPECT_EQ(fromPython, plain);
}

TEST(Compression, UnpackedTextLosesTrailingBlanksPlainTextKeepsThem)
{
    QByteArray packed = QByteArray("gzipv2") + QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\0", 10);
    const QByteArray withTail = "<RESULT/>\n  \r\n\t";
    // The trailer covers the text with its tail, so checksum and length have to be checked before
    // the blanks are removed.
    QByteArray block = packed + rawDeflate(withTail) + trailerOf(withTail);
    DecompressBytes(block);
    EXPECT_EQ(block, QByteArray("<RESULT/>"));

    // Byte 01 counts as a blank as well, and a block of nothing but blanks unpacks to empty.
    const QByteArray blanks = " \r\n\x01";
    QByteArray onlyBlanks = packed + rawDeflate(blanks) + trailerOf(blanks);
    DecompressBytes(onlyBlanks);
    EXPECT_TRUE(onlyBlanks.isEmpty());

    // Without the marker the data is not a packed block and passes through whole, line end
    // included.
    QByteArray plain = "<RESULT/>\r\n";
    DecompressBytes(plain);
    EXPECT_EQ(plain, QByteArray("<RESULT/>\r\n"));

    QBuffer body;
    body.setData("<RESULT/>\r\n");
    QByteArray read;
    ReadResponseBytes(&body, read);
    EXPECT_EQ(read, QByteArray("<RESULT/>\r\n"));
}

TEST(Compression, BrokenMembersAreDataErrors)
{
    const QByteArray plain = sampleText(9000);
    QByteArray good = plain;
    CompressBytes(good);
    QByteArray badCrc = good;
    // The trailer is the last eight bytes, so this hits the lowest byte of the checksum.
    badCrc[badCrc.size() - 8] = char(badCrc[badCrc.size() - 8] ^ 0x55);
    QByteArray badLength = good;
    // The last byte is the highest of the length: 9000 becomes 9000 + 16777216, while data and
    // checksum still agree.
    badLength[badLength.size() - 1] = char(badLength[badLength.size() - 1] ^ 0x01);

    // Literals with zero bytes inside carry an explicit size, since a QByteArray made from a plain
    // C string ends at the first zero.
    const struct {
        const char *what;
        QByteArray block;
    } cases[] = {
        {"marker only", "gzipv2"},
        {"short header", QByteArray("gzipv2\x1f\x8b\x08", 9)},
        {"not gzip", "gzipv2 this is plain text, not a gzip member at all"},
        {"wrong method", QByteArray("gzipv2\x1f\x8b\x07\0\0\0\0\0\0\0", 16) + rawDeflate(plain)},
        {"reserved flag", QByteArray("gzipv2\x1f\x8b\x08\x20\0\0\0\0\0\0", 16) + rawDeflate(plain)},
        {"name never ends", QByteArray("gzipv2\x1f\x8b\x08\x08\0\0\0\0\0\0abc", 19)},
        {"garbage deflate", QByteArray("gzipv2\x1f\x8b\x08\0\0\0\0\0\0\0", 16) + QByteArray(64, '\xff')},
        {"cut in the middle", good.left(good.size() / 2)},
        {"no trailer", good.left(good.size() - 8)},
        {"wrong crc", badCrc},
        {"wrong length", badLength},
    };
    for (const auto &c : cases) {
        // DecompressBytes works in place, so it gets a copy and the stream below starts from the
        // same damaged block.
        QByteArray data = c.block;
        EXPECT_EQ(messageOf<EZDecompressionError>([&] { DecompressBytes(data); }), QStringLiteral("data error")) << c.what;
        QBuffer stream;
        stream.setData(c.block);
        QByteArray read;
        EXPECT_THROW(ReadResponseBytes(&stream, read), EZDecompressionError) << c.what;
    }
}

TEST(Compression, ReadResponseBytesReadsFromTheStart)
{
    // A memory body is taken as it is, not copied.
    QBuffer body;
    body.setData(sampleText(40000));
    body.open(QIODevice::ReadOnly);
    body.seek(1234);
    QByteArray data;
    ReadResponseBytes(&body, data);
    // Compares the two addresses, not the contents: equal pointers prove that the buffer's bytes
    // are shared. The position of 1234 set above must have no effect.
    EXPECT_EQ(data.constData(), body.data().constData());

    // Any other stream is read from position 0, and unpacked.
    const QByteArray plain = sampleText(30000);
    QByteArray block = plain;
    CompressBytes(block);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(block);
    file.seek(100);
    // The file stands at position 100 and data still holds the previous body; the result must
    // depend on neither.
    ReadResponseBytes(&file, data);
    EXPECT_EQ(data, plain);
}

TEST(Compression, UnpackingStopsAtTheCallersLimit)
{
    // 32 MB of one byte packs to some 32 KB. With its trailer intact the fast
    // inflater takes it; with the trailer's checksum broken the member goes
    // to zlib, which finds that out only at the end: both stop at the limit.
    QByteArray block(32 << 20, 'A');
    block[block.size() - 1] = 'Z';
    CompressBytes(block);
    QByteArray broken = block;
    // The first trailer byte belongs to the checksum, so the deflate stream itself stays whole and
    // unpacks to its full length.
    broken[broken.size() - 8] = char(broken[broken.size() - 8] ^ 0x55);
    for (const bool intact : {true, false}) {
        const QByteArray &packed = intact ? block : broken;
        SCOPED_TRACE(intact ? "intact" : "broken trailer");
        QByteArray data = packed;
        // The limit of 1 << 20 is the 1048576 in the message, a 32nd of the unpacked size.
        EXPECT_EQ(messageOf<EZUnpackLimitExceeded>([&] { DecompressBytes(data, 1 << 20); }),
                  QStringLiteral("unpacked data exceeds 1048576 bytes"));
        // Starts again from the packed bytes, as the call above worked on data in place.
        data = packed;
        if (intact) {
            DecompressBytes(data, 32 << 20); // exactly the limit is taken
            EXPECT_EQ(data.size(), 32 << 20);
        } else {
            // With room for the whole output the limit no longer steps in, and the wrong checksum
            // is what gets reported.
            EXPECT_EQ(messageOf<EZDecompressionError>([&] { DecompressBytes(data, 32 << 20); }), QStringLiteral("data error"));
        }
    }
}
