#pragma once
// The fixed version block (VS_FIXEDFILEINFO) of a Windows executable or
// library, read from its resource section. The client's files are Windows
// files wherever the updater runs, so this reads them as data on any system.
#include <QString>
#include <optional>

namespace platform {

struct TFixedFileInfo {
    quint32 Signature = 0; // 0xFEEF04BD
    quint32 StrucVersion = 0;
    quint32 FileVersionMS = 0; // major << 16 | minor
    quint32 FileVersionLS = 0; // release << 16 | build
    quint32 ProductVersionMS = 0;
    quint32 ProductVersionLS = 0;
    quint32 FileFlagsMask = 0;
    quint32 FileFlags = 0;
    quint32 FileOS = 0;
    quint32 FileType = 0;
    quint32 FileSubtype = 0;
    quint32 FileDateMS = 0;
    quint32 FileDateLS = 0;
};

// The block of the file (Windows-form path), or nothing for a missing file,
// a file that is not a PE image, an image without a version resource, and a
// truncated or damaged one. Never reads outside the file.
std::optional<TFixedFileInfo> ReadFixedFileInfo(const QString &fileName);

// "major.minor.release.build" of a most and least significant double word.
QString FormatVersion(quint32 ms, quint32 ls);

} // namespace platform
