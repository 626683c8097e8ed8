#pragma once
// The identity of one file as the inventories compare it: name, folder, size,
// last-write time and, on demand, the CRC32 of its content. Owned by whoever
// creates it; inside a TFilesList the list owns it.
#include "common/Conversions.h"
#include "platform/FileStamp.h"

#include <QString>
#include <cstdint>

namespace platform { struct TFindEntry; }

// When true, Equals also compares CRC32 values. One flag for all objects;
// only CompareFilesEquals sets it, and it stays as set.
bool &UseCRC();

class TFileInfo {
public:
    TFileInfo(const QString &AFileName, const QString &AFilePath, qint64 ASize, TDateTime AFileTime);
    // From an enumeration record of the folder APath, with its stamp.
    TFileInfo(const QString &APath, const platform::TFindEntry &ASearchRec);
    // The same for an inventory entry: AKey is the file's path relative to
    // the listed root, its name from ANameAt on (the record's own name is
    // not read). The key is kept, so that its text, shared with the list, is
    // the only copy of the name.
    TFileInfo(const QString &APath, const QString &AKey, int ANameAt, const platform::TFindEntry &ASearchRec);
    // Looks the file up in its folder; a missing or empty file leaves the
    // object blank (no name, no folder, size 0, time 0).
    explicit TFileInfo(const QString &AFullFileName);

    QString FileName() const { return FNameAt == 0 ? FName : FName.mid(FNameAt); }
    const QString &Path() const { return FPath; }
    qint64 Size() const { return FSize; }
    TDateTime FileTime() const { return FDT; }
    QString FullPath() const;
    int Tag() const { return FTag; }
    void SetTag(int value) { FTag = value; }

    // Read on first use and kept. 0 means unknown, so a file whose checksum
    // is 0 (an empty one) or a missing file is read again each time. A file
    // that exists but cannot be opened raises EFOpenError.
    uint32_t CRC32() const;
    // A value known without reading the file (a trusted cache entry).
    void SetCRC32(uint32_t value) { FCRC32 = value; }
    // What the folder's enumeration saw of the file (device, inode, size,
    // times); unknown for an object made otherwise.
    const platform::TFileStamp &Stamp() const { return FStamp; }

    // Same object, or same size and last-write time (and CRC32 under UseCRC).
    // Names and folders take no part.
    bool Equals(const TFileInfo *Obj) const;

    // False when a name is empty or a file is missing; otherwise Equals of
    // the two files looked up by name, with UseCRC set to AUseCRC.
    static bool CompareFilesEquals(const QString &AFileName1, const QString &AFileName2, bool AUseCRC);

private:
    void CalcCRC32() const;

    QString FPath;
    QString FName;    // the file name from FNameAt on (an inventory's key before it)
    int FNameAt = 0;
    mutable uint32_t FCRC32 = 0;
    TDateTime FDT = 0;
    qint64 FSize = 0;
    int FTag = 0;
    platform::TFileStamp FStamp;
};
