/*
 * Pulls the fixed version block out of a Windows executable by parsing the PE format directly, so
 * no Windows API is needed. ReadFixedFileInfo maps the file, or reads it whole when mapping fails,
 * and hands the bytes to TPeReader through the bounds-checked TImage. The reader takes the headers
 * first, because they fill the section table that every later address translation uses, then walks
 * the resource tree to the version data and looks for the signed block in it. A malformed or
 * truncated structure ends in an empty optional.
 */
#include "platform/VersionInfo.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr quint32 FixedInfoSignature = 0xFEEF04BD;
constexpr quint32 RtVersion = 16;
constexpr quint32 HighBit = 0x80000000u;
constexpr qsizetype FixedInfoSize = 13 * 4;

// Bounds-checked little-endian reads over the image; every offset comes from
// the file and may be anything.
class TImage {
public:
    TImage(const uchar *data, qint64 size) : FData(data), FSize(size) {}
    bool Has(qint64 offset, qint64 length) const
    {
        // The length is compared with what remains after offset, not added to it, so a huge offset
        // from the file cannot overflow the sum. An empty range right at the end counts as inside.
        return offset >= 0 && length >= 0 && offset <= FSize && length <= FSize - offset;
    }
    bool U16(qint64 offset, quint32 &value) const
    {
        if (!Has(offset, 2))
            return false;
        value = qFromLittleEndian<quint16>(FData + offset);
        return true;
    }
    bool U32(qint64 offset, quint32 &value) const
    {
        if (!Has(offset, 4))
            return false;
        value = qFromLittleEndian<quint32>(FData + offset);
        return true;
    }
    // Makes no check of its own: the caller must already have established with Has, or through
    // rvaToOffset, that the bytes it will read are there.
    const uchar *At(qint64 offset) const { return FData + offset; }

private:
    const uchar *FData;
    qint64 FSize;
};

struct Section {
    quint32 VirtualAddress;
    quint32 VirtualSize;
    quint32 RawSize;
    quint32 RawOffset;
};

class TPeReader {
public:
    explicit TPeReader(const TImage &image) : FImage(image) {}

    std::optional<TFixedFileInfo> Read()
    {
        quint32 resourceRva = 0;
        if (!readHeaders(resourceRva) || resourceRva == 0)
            return std::nullopt;
        quint32 data = 0;
        quint32 size = 0;
        if (!findVersionData(resourceRva, data, size))
            return std::nullopt;
        qint64 offset = 0;
        if (!rvaToOffset(data, size, offset))
            return std::nullopt;
        return parseVersionBlock(offset, size);
    }

private:
    bool readHeaders(quint32 &resourceRva)
    {
        quint32 mz = 0;
        quint32 peOffset = 0;
        if (!FImage.U16(0, mz) || mz != 0x5A4D || !FImage.U32(0x3C, peOffset))
            return false;
        quint32 pe = 0;
        if (!FImage.U32(peOffset, pe) || pe != 0x00004550)
            return false;
        // The COFF header follows the 4-byte signature and is 20 bytes long; the optional header
        // starts right after it.
        const qint64 coff = qint64(peOffset) + 4;
        quint32 sectionCount = 0;
        quint32 optionalSize = 0;
        if (!FImage.U16(coff + 2, sectionCount) || !FImage.U16(coff + 16, optionalSize))
            return false;
        const qint64 optional = coff + 20;
        quint32 magic = 0;
        if (!FImage.U16(optional, magic))
            return false;
        qint64 countAt = 0;
        qint64 directoriesAt = 0;
        if (magic == 0x10B) { // PE32
            countAt = 92;
            directoriesAt = 96;
        } else if (magic == 0x20B) { // PE32+
            countAt = 108;
            directoriesAt = 112;
        } else {
            return false;
        }
        quint32 directoryCount = 0;
        // Resources are the third data directory, index 2 at 8 bytes each, hence the demand for at
        // least 3 directories. For PE32 the entry lies at 96 + 16 = 112, so the optional header
        // must be at least 120 bytes long.
        const qint64 resourceEntry = directoriesAt + 2 * 8;
        if (!FImage.U32(optional + countAt, directoryCount) || directoryCount < 3
            || resourceEntry + 8 > qint64(optionalSize) || !FImage.U32(optional + resourceEntry, resourceRva))
            return false;
        // The section table is found by the size the file declares for the optional header, not by
        // the fixed part's length, since the number of directories varies. Each section header
        // takes 40 bytes.
        const qint64 table = optional + optionalSize;
        for (quint32 i = 0; i < sectionCount; ++i) {
            const qint64 at = table + qint64(i) * 40;
            Section s{};
            if (!FImage.U32(at + 8, s.VirtualSize) || !FImage.U32(at + 12, s.VirtualAddress)
                || !FImage.U32(at + 16, s.RawSize) || !FImage.U32(at + 20, s.RawOffset))
                return false;
            FSections.push_back(s);
        }
        return true;
    }

    bool rvaToOffset(quint32 rva, quint32 length, qint64 &offset) const
    {
        for (const Section &s : FSections) {
            const quint64 start = s.VirtualAddress;
            // The whole range must lie in the section's raw data, as only that part has bytes in
            // the file. The sums are 64-bit, so an address near 4 GiB does not wrap around and
            // appear to fit.
            if (rva < start || quint64(rva) + length > start + s.RawSize)
                continue;
            // With a section at address 0x2000 and raw offset 0x600, address 0x2010 becomes file
            // offset 0x610.
            offset = qint64(s.RawOffset) + (rva - start);
            return FImage.Has(offset, length);
        }
        return false;
    }

    // Entry of the resource directory at rva: the first one with the id
    // wanted, or the first one at all when anyId.
    bool directoryEntry(quint32 rva, bool anyId, quint32 id, quint32 &target) const
    {
        qint64 at = 0;
        quint32 named = 0;
        quint32 ids = 0;
        if (!rvaToOffset(rva, 16, at) || !FImage.U16(at + 12, named) || !FImage.U16(at + 14, ids))
            return false;
        for (quint32 i = 0; i < named + ids; ++i) {
            qint64 entry = 0;
            if (!rvaToOffset(rva + 16 + i * 8, 8, entry))
                return false;
            quint32 name = 0;
            quint32 offset = 0;
            // The results can be ignored because rvaToOffset has just confirmed that all 8 bytes
            // of the entry are in the image.
            FImage.U32(entry, name);
            FImage.U32(entry + 4, offset);
            if (anyId || (!(name & HighBit) && name == id)) {
                target = offset;
                return true;
            }
        }
        return false;
    }

    // Type RT_VERSION, then the first name and the first language.
    bool findVersionData(quint32 root, quint32 &dataRva, quint32 &size) const
    {
        quint32 level = 0;
        // The high bit of an entry's target marks a further directory. It must be set on the type
        // and name levels and clear on the language level, which points to the data entry.
        if (!directoryEntry(root, false, RtVersion, level) || !(level & HighBit))
            return false;
        quint32 name = 0;
        if (!directoryEntry(root + (level & ~HighBit), true, 0, name) || !(name & HighBit))
            return false;
        quint32 language = 0;
        if (!directoryEntry(root + (name & ~HighBit), true, 0, language) || (language & HighBit))
            return false;
        qint64 entry = 0;
        // Offsets inside the tree count from the resource root, so root is added to reach the data
        // entry. The address stored in that entry is relative to the image instead and goes to
        // rvaToOffset unchanged.
        return rvaToOffset(root + language, 16, entry) && FImage.U32(entry, dataRva) && FImage.U32(entry + 4, size);
    }

    std::optional<TFixedFileInfo> parseVersionBlock(qint64 offset, quint32 size) const
    {
        // VS_VERSIONINFO: lengths, type, the key "VS_VERSION_INFO" in UTF-16,
        // padding to 32 bits, then the fixed block as its value.
        const char16_t key[] = u"VS_VERSION_INFO";
        const qint64 keyBytes = qint64(sizeof key);
        // The key takes 32 bytes with its terminator, so 6 + 32 = 38 is rounded up to 40, and the
        // block needs at least 40 + 52 = 92 bytes for this path.
        const qint64 valueAt = (6 + keyBytes + 3) & ~qint64(3);
        if (size >= valueAt + FixedInfoSize && std::memcmp(FImage.At(offset + 6), key, keyBytes) == 0) {
            if (auto info = fixedInfoAt(offset + valueAt))
                return info;
        }
        // Writers that pad or name the block differently: the fixed block is
        // the 32-bit aligned one that starts with its signature.
        for (qint64 at = 0; at + FixedInfoSize <= qint64(size); at += 4)
            if (auto info = fixedInfoAt(offset + at))
                return info;
        return std::nullopt;
    }

    std::optional<TFixedFileInfo> fixedInfoAt(qint64 offset) const
    {
        quint32 words[13];
        for (int i = 0; i < 13; ++i)
            if (!FImage.U32(offset + i * 4, words[i]))
                return std::nullopt;
        // The signature decides whether these 52 bytes are a version block at all; the scan in
        // parseVersionBlock relies on this to pass over other data.
        if (words[0] != FixedInfoSignature)
            return std::nullopt;
        TFixedFileInfo info;
        info.Signature = words[0];
        info.StrucVersion = words[1];
        info.FileVersionMS = words[2];
        info.FileVersionLS = words[3];
        info.ProductVersionMS = words[4];
        info.ProductVersionLS = words[5];
        info.FileFlagsMask = words[6];
        info.FileFlags = words[7];
        info.FileOS = words[8];
        info.FileType = words[9];
        info.FileSubtype = words[10];
        info.FileDateMS = words[11];
        info.FileDateLS = words[12];
        return info;
    }

    // Held by reference, so the image must outlive the reader.
    const TImage &FImage;
    std::vector<Section> FSections;
};

} // namespace

std::optional<TFixedFileInfo> ReadFixedFileInfo(const QString &fileName)
{
    if (fileName.isEmpty())
        return std::nullopt;
    QFile file(FileSystem::NativePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    // The DOS header's pointer to the PE header occupies the 4 bytes at 0x3C, so a shorter file
    // cannot hold it.
    if (size < 0x40)
        return std::nullopt;
    // Mapped, so that a large executable costs only the pages looked at.
    if (const uchar *mapped = file.map(0, size)) {
        const TImage image(mapped, size);
        // The result holds copies of the words and no pointers into the mapping, so it stays valid
        // after unmap.
        auto info = TPeReader(image).Read();
        file.unmap(const_cast<uchar *>(mapped));
        return info;
    }
    // The array must stay alive while the image is in use, because TImage keeps only a pointer to
    // its bytes.
    const QByteArray data = file.readAll();
    const TImage image(reinterpret_cast<const uchar *>(data.constData()), data.size());
    return TPeReader(image).Read();
}

QString FormatVersion(quint32 ms, quint32 ls)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

} // namespace platform
