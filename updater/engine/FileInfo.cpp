#include "updater/engine/FileInfo.h"

#include "platform/FileSystem.h"
#include "updater/engine/EnginePaths.h"

namespace fs = platform::FileSystem;

bool &UseCRC()
{
    static bool useCRC = false;
    return useCRC;
}

TFileInfo::TFileInfo(const QString &AFileName, const QString &AFilePath, qint64 ASize, TDateTime AFileTime)
    : FPath(AFilePath), FName(AFileName), FDT(AFileTime), FSize(ASize)
{
}

TFileInfo::TFileInfo(const QString &APath, const platform::TFindEntry &ASearchRec)
    : FPath(APath), FName(ASearchRec.Name), FDT(QDateTimeToDateTime(ASearchRec.LastWriteTime)),
      FSize(ASearchRec.Size), FStamp(ASearchRec.Stamp)
{
}

TFileInfo::TFileInfo(const QString &APath, const QString &AKey, int ANameAt, const platform::TFindEntry &ASearchRec)
    : FPath(APath), FName(AKey), FNameAt(ANameAt), FDT(QDateTimeToDateTime(ASearchRec.LastWriteTime)),
      FSize(ASearchRec.Size), FStamp(ASearchRec.Stamp)
{
    Q_ASSERT(ANameAt >= 0 && ANameAt < AKey.size());
}

TFileInfo::TFileInfo(const QString &AFullFileName)
{
    const QString folder = ExtractFilePath(AFullFileName);
    const QString name = ExtractFileName(AFullFileName);
    platform::TFindEntry found;
    bool haveFound = false;
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
        // A mask: the last matching file counts.
        for (const platform::TFindEntry &entry : fs::FindFiles(folder, name))
            if (!entry.IsDirectory) {
                found = entry;
                haveFound = true;
            }
    } else {
        // A plain name is looked up as it stands: "[" and "]" are ordinary
        // characters of a file name here, not a set of the mask rules.
        const QString native = fs::NativePath(AFullFileName);
        if (fs::FileExists(native)) {
            found.Name = ExtractFileName(fs::WindowsPath(native));
            found.Size = fs::FileSize(native);
            found.LastWriteTime = fs::LastWriteTime(native);
            haveFound = found.Size >= 0 && found.LastWriteTime.isValid();
        }
    }
    if (haveFound && found.Size != 0) {
        FPath = folder;
        FName = found.Name;
        FDT = QDateTimeToDateTime(found.LastWriteTime);
        FSize = found.Size;
    }
}

QString TFileInfo::FullPath() const
{
    return CombinePath(FPath, FileName(), TPathCheck::RefuseInvalidChars);
}

uint32_t TFileInfo::CRC32() const
{
    if (FCRC32 == 0)
        CalcCRC32();
    return FCRC32;
}

void TFileInfo::CalcCRC32() const
{
    FCRC32 = 0;
    const QString path = FullPath();
    if (fs::FileExists(path))
        FCRC32 = FileCRC32(path);
}

bool TFileInfo::Equals(const TFileInfo *Obj) const
{
    if (Obj == this)
        return true;
    if (!Obj)
        return false;
    if (FSize != Obj->FSize)
        return false;
    if (FDT != Obj->FDT)
        return false;
    if (UseCRC() && CRC32() != Obj->CRC32())
        return false;
    return true;
}

bool TFileInfo::CompareFilesEquals(const QString &AFileName1, const QString &AFileName2, bool AUseCRC)
{
    if (AFileName1.isEmpty() || AFileName2.isEmpty() || !fs::FileExists(AFileName1) || !fs::FileExists(AFileName2))
        return false;
    const TFileInfo first(AFileName1);
    const TFileInfo second(AFileName2);
    UseCRC() = AUseCRC;
    return first.Equals(&second);
}
