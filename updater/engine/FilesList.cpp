#include "updater/engine/FilesList.h"

#include "common/Exception.h"
#include "platform/FileSystem.h"
#include "updater/engine/EnginePaths.h"

namespace fs = platform::FileSystem;

TFilesList::TFilesList()
{
    SetCaseSensitive(false);
}

bool TFilesList::BuildFileList(const QStringList &AMasks, const QString &ARootDir)
{
    Clear();
    SetSorted(false); // filled in bulk, sorted once below
    if (!fs::DirectoryExists(ARootDir))
        return false;
    for (const QString &mask : AMasks) {
        if (mask.isEmpty())
            continue;
        const QStringList parts = NormalizePath(mask).split(QLatin1Char('\\'));
        ScanLevel(ARootDir, QString(), 0, parts);
    }
    if (IsEmpty())
        return false;
    SetSorted(true);
    return true;
}

bool TFilesList::BuildFileList(const QStringList &AMasks, const QString &ARootDir, std::unique_ptr<TFilesList> &AList)
{
    auto list = std::make_unique<TFilesList>();
    if (!list->BuildFileList(AMasks, ARootDir)) {
        AList.reset();
        return false;
    }
    AList = std::move(list);
    return true;
}

void TFilesList::ScanLevel(const QString &root, const QString &dir, int index, const QStringList &parts)
{
    const QString &part = parts.at(index);
    if (part.isEmpty())
        throw EArgumentException(QStringLiteral("Invalid search pattern: empty part in \"%1\"")
                                     .arg(parts.join(QLatin1Char('\\'))));
    const QString folder = CombinePath(root, dir, false);
    // One enumeration serves both steps: the folders of this level first,
    // then its files.
    const QList<platform::TFindEntry> entries = fs::FindFiles(folder, part);
    const bool lastPart = index + 1 >= int(parts.size());
    if (!lastPart)
        for (const platform::TFindEntry &entry : entries)
            if (entry.IsDirectory)
                ScanLevel(root, CombinePath(dir, entry.Name, false), index + 1, parts);
    for (const platform::TFindEntry &entry : entries)
        if (!entry.IsDirectory)
            AddData(CombinePath(dir, entry.Name, true), std::make_unique<TFileInfo>(folder, entry));
}
