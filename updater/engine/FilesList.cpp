#include "updater/engine/FilesList.h"

#include "base/Exception.h"
#include "common/Log.h"
#include "platform/FileSystem.h"
#include "updater/engine/Companions.h"
#include "updater/engine/EnginePaths.h"
#include "updater/engine/Parallel.h"

#include <QSet>
#include <QThread>

#include <exception>
#include <iterator>
#include <vector>

namespace fs = platform::FileSystem;

// What a scan found, in the order the entries are added: for each folder
// level a block of its files, each with its key and the enumeration's
// record (whose name is in the key). The objects are made on the calling
// thread: their local times take a lock of the time zone code that threads
// would wait on. The blocks are joined by moving them, and each goes as soon
// as its entries are in the list, so that a million files are never held
// twice over.
struct TFilesList::TFound {
    struct TEntry {
        QString Key;
        int NameAt = 0;
        platform::TFindEntry Record; // without its name
    };
    struct TBlock {
        QString Folder;
        std::vector<TEntry> Entries;
    };
    std::vector<TBlock> Blocks;
    QList<fs::TLeftOutName> LeftOut;

    size_t Count() const
    {
        size_t count = 0;
        for (const TBlock &block : Blocks)
            count += block.Entries.size();
        return count;
    }
};

namespace {

QString leftOutLine(const fs::TLeftOutName &name)
{
    using fs::TLeftOutName;
    const QString shown = fs::DisplayPath(name.Path);
    switch (name.Reason) {
    case TLeftOutName::NotAWindowsName:
        return QStringLiteral("Not listed, a name no Windows path can hold: ") + shown;
    case TLeftOutName::NotAFile:
        return QStringLiteral("Not listed, neither a file nor a folder: ") + shown;
    case TLeftOutName::LinkLeadsOutside:
        return QStringLiteral("Not listed, a link that leads outside the folder listed: ") + shown + QStringLiteral(" -> ")
               + (name.LinkTarget.isEmpty() ? QStringLiteral("(a loop of links)") : fs::DisplayPath(name.LinkTarget));
    }
    return shown;
}

// Several masks may meet the same name: each is told once.
void logLeftOut(const QList<fs::TLeftOutName> &names)
{
    QSet<QString> told;
    for (const fs::TLeftOutName &name : names)
        if (!told.contains(name.Path)) {
            told.insert(name.Path);
            LogDiagnostic(leftOutLine(name));
        }
}

} // namespace

TFilesList::TFilesList()
{
    SetCaseSensitive(false);
}

bool TFilesList::BuildFileList(const QStringList &AMasks, const QString &ARootDir, TLinkReach ALinks)
{
    Clear();
    SetSorted(false); // filled in bulk, sorted once below
    FListedNs = platform::FileClockNowNs();
    if (!fs::DirectoryExists(ARootDir))
        return false;
    QList<fs::TLeftOutName> leftOut;
    for (const QString &mask : AMasks) {
        if (mask.isEmpty())
            continue;
        const QStringList parts = NormalizePath(mask).split(QLatin1Char('\\'));
        TFound found;
        ScanLevel(ARootDir, QString(), 0, parts, found, true, ALinks == TLinkReach::InsideRoot);
        Reserve(Count() + int(found.Count()));
        for (TFound::TBlock &block : found.Blocks) {
            for (const TFound::TEntry &entry : block.Entries)
                AddData(entry.Key, std::make_unique<TFileInfo>(block.Folder, entry.Key, entry.NameAt, entry.Record));
            std::vector<TFound::TEntry>().swap(block.Entries);
        }
        leftOut += found.LeftOut;
    }
    logLeftOut(leftOut);
    if (IsEmpty())
        return false;
    SetSorted(true);
    return true;
}

bool TFilesList::BuildFileList(const QStringList &AMasks, const QString &ARootDir, std::unique_ptr<TFilesList> &AList,
                               TLinkReach ALinks)
{
    auto list = std::make_unique<TFilesList>();
    if (!list->BuildFileList(AMasks, ARootDir, ALinks)) {
        AList.reset();
        return false;
    }
    AList = std::move(list);
    return true;
}

void TFilesList::ScanLevel(const QString &root, const QString &dir, int index, const QStringList &parts, TFound &AFound,
                           bool AFanOut, bool AHoldLinks)
{
    const QString &part = parts.at(index);
    if (part.isEmpty())
        throw EArgumentException(QStringLiteral("Invalid search pattern: empty part in \"%1\"")
                                     .arg(fs::DisplayPath(parts.join(QLatin1Char('\\')))));
    const QString folder = CombinePath(root, dir, TPathCheck::AcceptAnyChars);
    // One enumeration serves both steps: the folders of this level first,
    // then its files.
    fs::TFindOptions options;
    options.LeftOut = &AFound.LeftOut;
    if (AHoldLinks)
        options.LinksHeldIn = root;
    const QList<platform::TFindEntry> entries = fs::FindFiles(folder, part, options);
    const bool lastPart = index + 1 >= int(parts.size());
    if (!lastPart) {
        QList<QString> folders;
        for (const platform::TFindEntry &entry : entries)
            if (entry.IsDirectory)
                folders.append(CombinePath(dir, entry.Name, TPathCheck::AcceptAnyChars));
        if (AFanOut && folders.size() >= FanOutFolders) {
            // The subfolders on several threads, their findings joined in
            // the order one thread would have made them; the first error in
            // that order is the one raised.
            std::vector<TFound> found(size_t(folders.size()));
            std::vector<std::exception_ptr> errors(size_t(folders.size()));
            ForEachInParallel(int(folders.size()), [&](int i) {
                try {
                    ScanLevel(root, folders[i], index + 1, parts, found[size_t(i)], false, AHoldLinks);
                } catch (...) {
                    errors[size_t(i)] = std::current_exception();
                }
            });
            for (size_t i = 0; i < found.size(); ++i) {
                if (errors[i])
                    std::rethrow_exception(errors[i]);
                std::move(found[i].Blocks.begin(), found[i].Blocks.end(), std::back_inserter(AFound.Blocks));
                AFound.LeftOut += found[i].LeftOut;
            }
        } else {
            for (const QString &folder : folders)
                ScanLevel(root, folder, index + 1, parts, AFound, AFanOut, AHoldLinks);
        }
    }
    // The updater's own companions are never part of what is compared.
    TFound::TBlock files{folder, {}};
    files.Entries.reserve(size_t(entries.size()));
    for (const platform::TFindEntry &entry : entries)
        if (!entry.IsDirectory && !IsCompanionNameAnyCase(entry.Name)) {
            QString key = CombinePath(dir, entry.Name, TPathCheck::RefuseInvalidChars);
            const int nameAt = int(key.size() - entry.Name.size());
            files.Entries.push_back({std::move(key), nameAt, entry});
            files.Entries.back().Record.Name = QString();
        }
    if (!files.Entries.empty())
        AFound.Blocks.push_back(std::move(files));
}

void TFilesList::PrefetchCRC32() const
{
    if (Count() < 2 || QThread::idealThreadCount() < 2)
        return;
    ForEachInParallel(Count(), [this](int i) {
        try {
            GetData(i)->CRC32();
        } catch (...) {
            // Read again, and raised, by the caller's own CRC32 call.
        }
    });
}
