#pragma once
// Compressed blocks between client and application server. A compressed block
// is the six bytes "gzipv2" followed by one gzip member (RFC 1952) whose
// header carries no optional parts; any other block is plain. Both sides look
// only at the marker to tell the two apart.
#include "base/Exception.h"

#include <QByteArray>

class QIODevice;

// Failures of the zlib wrapper: a block marked as compressed that holds no
// valid gzip member, or zlib refusing to start.
UPDATER_EXCEPTION(EZLibError, Exception)
UPDATER_EXCEPTION(EZCompressionError, EZLibError)
UPDATER_EXCEPTION(EZDecompressionError, EZLibError)
// A block that unpacks to more than the caller allows; unpacking stops there.
UPDATER_EXCEPTION(EZUnpackLimitExceeded, EZDecompressionError)

// Blocks up to this size are always sent plain.
constexpr int CompressionThreshold = 8192;

// Replaces AData by its compressed block when it is longer than 8192 bytes.
void CompressBytes(QByteArray &AData);

// Replaces AData by the unpacked block when it begins with "gzipv2"; blanks
// and control bytes at the end of the unpacked text are dropped. Raises
// EZDecompressionError "data error" for a broken member. AMaxSize > 0:
// a block that unpacks to more bytes raises EZUnpackLimitExceeded, and
// never more than about that much memory is taken.
void DecompressBytes(QByteArray &AData, qint64 AMaxSize = 0);

// The whole stream from its start: unpacked as DecompressBytes does when it
// begins with "gzipv2", otherwise byte for byte. A QBuffer is read without
// copying its bytes.
void ReadResponseBytes(QIODevice *AStream, QByteArray &AData, qint64 AMaxSize = 0);
