#include "updater/engine/CRCCache.h"

#include "common/Log.h"
#include "common/VarsInit.h"
#include "platform/FileSystem.h"
#include "updater/engine/FilesList.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include <isa-l/crc.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace fs = platform::FileSystem;

namespace {

constexpr quint32 Magic = 0x43524331; // "CRC1"
constexpr quint32 Version = 1;
constexpr qint64 ClockSlackNs = 1'000'000'000;

quint32 checksum(const QByteArray &data)
{
    return crc32_gzip_refl(0, reinterpret_cast<const unsigned char *>(data.constData()), quint64(data.size()));
}

QString folderKey(const QString &AProgramFolder)
{
    return QDir::cleanPath(QDir(fs::NativePath(AProgramFolder)).absolutePath());
}

QDataStream &operator<<(QDataStream &out, const platform::TFileStamp &s)
{
    return out << s.Device << s.Inode << s.Size << s.ModifiedNs << s.ChangedNs;
}

QDataStream &operator>>(QDataStream &in, platform::TFileStamp &s)
{
    return in >> s.Device >> s.Inode >> s.Size >> s.ModifiedNs >> s.ChangedNs;
}

} // namespace

TCRC32Cache::TCRC32Cache(const QString &AProgramFolder, qint64 ATrustMarginNs)
    : FMarginNs(ATrustMarginNs), FFolderKey(folderKey(AProgramFolder)), FFileName(FileFor(AProgramFolder))
{
    load();
}

QString TCRC32Cache::FileFor(const QString &AProgramFolder)
{
    const QString folder = platform::UserCacheFolder(Vars().AppName);
    if (folder.isEmpty())
        return QString();
    const QByteArray digest = QCryptographicHash::hash(folderKey(AProgramFolder).toUtf8(), QCryptographicHash::Sha1);
    return folder + QLatin1Char('/') + QString::fromLatin1(digest.toHex()) + QStringLiteral(".crc");
}

void TCRC32Cache::load()
{
    QFile file(FFileName);
    platform::TFileStamp own;
    if (FFileName.isEmpty() || !platform::ReadFileStamp(FFileName, own) || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 4)
        return;
    const QByteArray payload = bytes.left(bytes.size() - 4);
    QDataStream trailer(bytes.right(4));
    quint32 stored = 0;
    trailer >> stored;
    if (stored != checksum(payload))
        return;
    QDataStream in(payload);
    quint32 magic = 0, version = 0;
    QString folder;
    qint64 count = 0;
    in >> magic >> version >> folder >> count;
    if (in.status() != QDataStream::Ok || magic != Magic || version != Version || folder != FFolderKey || count < 0)
        return;
    QHash<QString, TEntry> entries;
    entries.reserve(qsizetype(std::min<qint64>(count, payload.size() / 48)));
    for (qint64 i = 0; i < count; ++i) {
        QString path;
        TEntry entry;
        in >> path >> entry.Stamp >> entry.CheckedNs >> entry.CRC;
        if (in.status() != QDataStream::Ok)
            return;
        // Checked after the cache was written: the cache is not what it says.
        // (File times come from a coarse clock that lags the wall clock a
        // little, hence the slack.)
        if (entry.CheckedNs > own.ModifiedNs + ClockSlackNs)
            return;
        entries.insert(path, entry);
    }
    if (in.atEnd())
        FOld = std::move(entries);
}

void TCRC32Cache::Fill(const TFilesList &AList)
{
    const int count = AList.Count();
    std::vector<TProbe> probes(static_cast<size_t>(count));
    // A stat is a walk of the path in the kernel: several at a time.
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int i = next++; i < count; i = next++)
            probe(AList.GetData(i), probes[size_t(i)]);
    };
    {
        std::vector<std::jthread> helpers;
        const int threads = std::min({QThread::idealThreadCount(), 8, count / 256});
        try {
            for (int t = 1; t < threads; ++t)
                helpers.emplace_back(work);
        } catch (const std::system_error &) {
            // No more threads to be had: those that started share the work.
        }
        work();
    }
    for (const TProbe &item : probes)
        FTrusted += item.Trusted ? 1 : 0;
    AList.PrefetchCRC32(); // the files not trusted, several at a time
    for (int i = 0; i < count; ++i) {
        TProbe &item = probes[size_t(i)];
        if (!item.Known)
            continue;
        const TFileInfo *info = AList.GetData(i);
        if (!item.Trusted) {
            try {
                item.Entry.CRC = info->CRC32();
            } catch (const Exception &) {
                continue; // raised again by the caller's own call
            }
        }
        if (item.Entry.CRC != 0)
            FSeen.insert(info->FullPath(), item.Entry);
    }
}

void TCRC32Cache::probe(TFileInfo *AInfo, TProbe &AProbe) const
{
    AProbe.Entry.CheckedNs = platform::FileClockNowNs();
    AProbe.Known = platform::ReadFileStampByName(AInfo->FullPath(), AProbe.Entry.Stamp);
    if (!AProbe.Known)
        return;
    const auto old = FOld.constFind(AInfo->FullPath());
    const platform::TFileStamp &now = AProbe.Entry.Stamp;
    if (old != FOld.cend() && old->Stamp == now && old->CRC != 0 && now.ModifiedNs < old->CheckedNs - FMarginNs
        && now.ChangedNs < old->CheckedNs - FMarginNs) {
        AProbe.Trusted = true;
        AProbe.Entry = *old;
        AInfo->SetCRC32(old->CRC);
    }
}

void TCRC32Cache::Save() const
{
    if (FFileName.isEmpty())
        return;
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << Magic << Version << FFolderKey << qint64(FSeen.size());
        for (auto it = FSeen.cbegin(); it != FSeen.cend(); ++it)
            out << it.key() << it->Stamp << it->CheckedNs << it->CRC;
    }
    QByteArray trailer;
    QDataStream(&trailer, QIODevice::WriteOnly) << checksum(payload);
    if (!platform::ReplaceFileWhole(FFileName, payload + trailer))
        Log(QStringLiteral("CRC32 cache not written: ") + FFileName);
}
