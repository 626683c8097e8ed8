// The CRC32 cache between runs: what it may trust, and that every answer is
// the one a read of the file gives, whatever happened to the file or to the
// cache in between.
#include "EngineFixture.h"

#include "common/Conversions.h"
#include "updater/engine/CRCCache.h"
#include "updater/engine/FilesList.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using enginetest::TTree;

namespace {

struct TRun {
    int Trusted = 0;
    QMap<QString, quint32> CRCs;
};

// One inventory of the tree's files through its cache, which is then saved.
TRun run(const TTree &tree, qint64 margin = 0)
{
    TFilesList list;
    EXPECT_TRUE(list.BuildFileList({QStringLiteral("*.bin")}, tree.Path()));
    TCRC32Cache cache(tree.Path(), margin);
    cache.Fill(list);
    cache.Save();
    TRun result;
    result.Trusted = cache.Trusted();
    for (int i = 0; i < list.Count(); ++i)
        result.CRCs.insert(list.Strings(i), list.GetData(i)->CRC32());
    return result;
}

// What reading every file gives.
QMap<QString, quint32> read(const TTree &tree)
{
    QMap<QString, quint32> crcs;
    for (const char *name : {"a.bin", "b.bin", "c.bin"})
        crcs.insert(QString::fromLatin1(name), FileCRC32(tree.Path(QString::fromLatin1(name))));
    return crcs;
}

void fill(const TTree &tree, char seed)
{
    for (const char *name : {"a.bin", "b.bin", "c.bin"})
        tree.Write(QString::fromLatin1(name), QByteArray(5000, seed) + name);
}

} // namespace

TEST(CRCCache, ChangedFilesAreReadAgainUnchangedOnesTrusted)
{
    const struct {
        const char *name;
        std::function<void(const TTree &)> change;
        int trusted;
    } cases[] = {
        {"nothing changed", [](const TTree &) {}, 3},
        // Same size, the time set back as `touch -d` does: the change time
        // gives it away.
        {"rewritten, size and time kept", [](const TTree &t) { t.Write("b.bin", QByteArray(5000, 'z') + "b.bin"); }, 2},
        {"replaced by a rename",
         [](const TTree &t) {
             t.Write("new.tmp", QByteArray(5000, 'y') + "b.bin");
             ASSERT_TRUE(QFile::remove(t.Path("b.bin")));
             ASSERT_TRUE(QFile::rename(t.Path("new.tmp"), t.Path("b.bin")));
         },
         2},
        {"removed and written again", [](const TTree &t) {
             ASSERT_TRUE(QFile::remove(t.Path("c.bin")));
             t.Write("c.bin", QByteArray(5000, 'x') + "c.bin");
         },
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TTree tree;
        fill(tree, 'a');
        EXPECT_EQ(run(tree).Trusted, 0); // a first run reads everything
        c.change(tree);
        const TRun second = run(tree);
        EXPECT_EQ(second.CRCs, read(tree));
        EXPECT_EQ(second.Trusted, c.trusted);
        EXPECT_EQ(run(tree).Trusted, 3); // what was read is trusted next time
    }
}

TEST(CRCCache, FilesChangedCloseToTheirReadAreReadAgain)
{
    // With the real margin: every file here was written a moment before it
    // was read, so none is trusted, even one rewritten within the same second
    // with its size and time kept.
    TTree tree;
    fill(tree, 'a');
    run(tree, TCRC32Cache::TrustMarginNs);
    tree.Write("a.bin", QByteArray(5000, 'q') + "a.bin");
    const TRun second = run(tree, TCRC32Cache::TrustMarginNs);
    EXPECT_EQ(second.Trusted, 0);
    EXPECT_EQ(second.CRCs, read(tree));
}

TEST(CRCCache, ForeignOrDamagedCachesAreIgnoredAndRebuilt)
{
    TTree other, tree;
    fill(other, 'o');
    fill(tree, 't'); // the same names, sizes and times, other bytes
    run(other);
    const QString cacheFile = TCRC32Cache::FileFor(tree.Path());
    const auto damage = [&](const std::function<void(QByteArray &)> &edit) {
        QFile file(TCRC32Cache::FileFor(other.Path()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        edit(bytes);
        QFile::remove(cacheFile);
        QFile target(cacheFile);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly) && target.write(bytes) == bytes.size());
    };
    const struct {
        const char *name;
        std::function<void(QByteArray &)> edit;
    } cases[] = {
        {"copied from another folder", [](QByteArray &) {}},
        {"a byte changed", [](QByteArray &b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 1); }},
        {"cut short", [](QByteArray &b) { b.chop(9); }},
        {"empty", [](QByteArray &b) { b.clear(); }},
        {"not a cache", [](QByteArray &b) { b = "<xml/>"; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        damage(c.edit);
        const TRun first = run(tree);
        EXPECT_EQ(first.Trusted, 0);
        EXPECT_EQ(first.CRCs, read(tree));
        EXPECT_EQ(run(tree).Trusted, 3);
    }
}

TEST(CRCCache, CacheIsPrivate)
{
    TTree tree;
    fill(tree, 'a');
    run(tree);
    const QString file = TCRC32Cache::FileFor(tree.Path());
    EXPECT_TRUE(file.startsWith(qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/ClientUpdater/"))) << file.toStdString();
    const auto mode = [](const QString &path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(QFileInfo(file).path()), 0700u);
}

TEST(CRCCache, ListingGivesEachFileTheStampOfItsOwnStat)
{
    TTree tree;
    tree.Write("a.bin", "content");
    ASSERT_EQ(::symlink("a.bin", QFile::encodeName(tree.Path("link.bin")).constData()), 0);
    ASSERT_EQ(::symlink("gone", QFile::encodeName(tree.Path("dangling.bin")).constData()), 0);
    TFilesList list;
    ASSERT_TRUE(list.BuildFileList({QStringLiteral("*.bin")}, tree.Path()));
    // A dangling link is no file: nothing to read, nothing to list.
    ASSERT_EQ(list.Count(), 2);
    platform::TFileStamp own;
    ASSERT_TRUE(platform::ReadFileStamp(tree.Path("a.bin"), own));
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(list.Strings(i).toStdString());
        EXPECT_NE(list.Strings(i), QLatin1String("dangling.bin"));
        EXPECT_EQ(list.GetData(i)->Stamp(), own); // a link gives its file's stamp, as a read follows it
    }
}

TEST(CRCCache, OneObjectServesTheWholeRun)
{
    TTree tree;
    fill(tree, 'a');
    TFilesList list;
    ASSERT_TRUE(list.BuildFileList({QStringLiteral("*.bin")}, tree.Path()));
    TCRC32Cache cache(tree.Path(), 0);
    cache.Fill(list);
    EXPECT_EQ(cache.Trusted(), 0);
    // A second check of the same run reads nothing again; a single file is
    // answered from what the check read.
    TFilesList again;
    ASSERT_TRUE(again.BuildFileList({QStringLiteral("*.bin")}, tree.Path()));
    cache.Fill(again);
    EXPECT_EQ(cache.Trusted(), 3);
    EXPECT_EQ(cache.FileCRC32(QStringLiteral("b.bin")), FileCRC32(tree.Path("b.bin")));
    EXPECT_EQ(cache.Trusted(), 4);
    // A file no check listed is read, and recorded for the next run.
    tree.Write("sub/d.bin.~new", "staged");
    EXPECT_EQ(cache.FileCRC32(QStringLiteral("sub\\d.bin.~new")), FileCRC32(tree.Path("sub/d.bin.~new")));
    EXPECT_EQ(cache.FileCRC32(QStringLiteral("missing.bin")), 0u);
    EXPECT_EQ(cache.Trusted(), 4);
    cache.Save();
    TCRC32Cache next(tree.Path(), 0);
    EXPECT_EQ(next.FileCRC32(QStringLiteral("sub\\d.bin.~new")), FileCRC32(tree.Path("sub/d.bin.~new")));
    EXPECT_EQ(next.Trusted(), 1);
    tree.Write("sub/d.bin.~new", "changed"); // another size: read again
    EXPECT_EQ(next.FileCRC32(QStringLiteral("sub\\d.bin.~new")), FileCRC32(tree.Path("sub/d.bin.~new")));
    EXPECT_EQ(next.Trusted(), 1);
}

TEST(CRCCache, RunThatLearnsNothingLeavesTheFileAsItIs)
{
    TTree tree;
    fill(tree, 'a');
    run(tree);
    const QString file = TCRC32Cache::FileFor(tree.Path());
    const auto stamp = [&] {
        platform::TFileStamp s;
        EXPECT_TRUE(platform::ReadFileStamp(file, s));
        return s;
    };
    const platform::TFileStamp written = stamp();
    EXPECT_EQ(run(tree).Trusted, 3);
    EXPECT_EQ(stamp(), written); // not replaced
    ASSERT_TRUE(QFile::remove(tree.Path("c.bin")));
    EXPECT_EQ(run(tree).Trusted, 2);
    EXPECT_NE(stamp().Inode, written.Inode); // replaced without the file that is gone
    tree.Write("c.bin", QByteArray(5000, 'a') + "c.bin");
    EXPECT_EQ(run(tree).Trusted, 2); // its entry went with it
}
