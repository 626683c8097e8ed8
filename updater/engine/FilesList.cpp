#include "updater/engine/FilesList.h"

#include "common/Exception.h"
#include "platform/FileSystem.h"
#include "updater/engine/Companions.h"
#include "updater/engine/EnginePaths.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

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
                                     .arg(fs::DisplayPath(parts.join(QLatin1Char('\\')))));
    const QString folder = CombinePath(root, dir, false);
    // One enumeration serves both steps: the folders of this level first,
    // then its files.
    const QList<platform::TFindEntry> entries = fs::FindFiles(folder, part);
    const bool lastPart = index + 1 >= int(parts.size());
    if (!lastPart)
        for (const platform::TFindEntry &entry : entries)
            if (entry.IsDirectory)
                ScanLevel(root, CombinePath(dir, entry.Name, false), index + 1, parts);
    // The updater's own companions are never part of what is compared.
    for (const platform::TFindEntry &entry : entries)
        if (!entry.IsDirectory && !IsCompanionName(entry.Name))
            AddData(CombinePath(dir, entry.Name, true), std::make_unique<TFileInfo>(folder, entry));
}

void TFilesList::PrefetchCRC32() const
{
    // Reading from the page cache and checksumming scale with the cores; a
    // few threads are enough to reach the memory's speed.
    constexpr int kMaxThreads = 8;
    const int count = Count();
    const int threads = std::min({QThread::idealThreadCount(), kMaxThreads, count});
    if (threads < 2)
        return;
    std::atomic<int> next{0};
    const auto work = [this, &next, count] {
        for (int i = next++; i < count; i = next++) {
            try {
                GetData(i)->CRC32();
            } catch (...) {
                // Read again, and raised, by the caller's own CRC32 call.
            }
        }
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(size_t(threads - 1));
    try {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(work);
    } catch (const std::system_error &) {
        // No more threads to be had: those that started share the work.
    }
    work();
}
