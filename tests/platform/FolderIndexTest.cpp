// Names found without regard to case stay right while the folder index that
// speeds up the search is in use: after changes made through the layer, after
// changes made behind its back, and with several spellings of one name.
#include "platform/FileLink.h"
#include "platform/FileSystem.h"
#include "platform/FolderIndex_posix.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = platform::FileSystem;

namespace {

class FolderIndexTest : public ::testing::Test {
protected:
    void SetUp() override { platform::posix::ClearFolderIndex(); }
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    // Written with Qt, not through the layer: the index learns of it only
    // from the folder's times.
    void writeBehind(const QString &name) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(FolderIndexTest, ChangesMadeBehindTheLayersBackAreSeen)
{
    writeBehind(QStringLiteral("a.txt"));
    EXPECT_FALSE(fs::FileExists(path(QStringLiteral("CONFIG.INI")))); // indexes the folder
    writeBehind(QStringLiteral("config.ini"));
    EXPECT_TRUE(fs::FileExists(path(QStringLiteral("CONFIG.INI"))));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("Config.Ini"))), path(QStringLiteral("config.ini")));

    ASSERT_TRUE(QFile::remove(path(QStringLiteral("config.ini"))));
    EXPECT_FALSE(fs::FileExists(path(QStringLiteral("CONFIG.INI"))));

    // The folder itself replaced by another one of the same name.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("a.txt"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Sub")));
    EXPECT_FALSE(fs::FileExists(path(QStringLiteral("sub/X.DLL"))));
    ASSERT_TRUE(QDir(path(QStringLiteral("Sub"))).removeRecursively());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Sub")));
    QFile file(path(QStringLiteral("Sub/x.dll")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(fs::FileExists(path(QStringLiteral("sub/X.DLL"))));
}

TEST_F(FolderIndexTest, ChangesThroughTheLayerKeepTheIndexCurrent)
{
    writeBehind(QStringLiteral("lib.dll"));
    EXPECT_FALSE(fs::FileExists(path(QStringLiteral("LIB.DLL.~DEL"))));

    ASSERT_TRUE(fs::RenameNoReplace(path(QStringLiteral("LIB.DLL")), path(QStringLiteral("lib.dll.~del"))));
    EXPECT_FALSE(fs::FileExists(path(QStringLiteral("Lib.Dll"))));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("LIB.DLL.~DEL"))), path(QStringLiteral("lib.dll.~del")));
    // The rename never replaces, also when the target exists in another spelling.
    writeBehind(QStringLiteral("other"));
    EXPECT_FALSE(fs::RenameNoReplace(path(QStringLiteral("other")), path(QStringLiteral("LIB.DLL.~Del"))));

    ASSERT_TRUE(fs::CopyFile(path(QStringLiteral("lib.dll.~del")), path(QStringLiteral("Lib.dll.~new")), false));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("LIB.DLL.~NEW"))), path(QStringLiteral("Lib.dll.~new")));

    ASSERT_TRUE(fs::DeleteFile(path(QStringLiteral("LIB.DLL.~DEL"))));
    EXPECT_FALSE(fs::FileExists(path(QStringLiteral("lib.dll.~del"))));

    ASSERT_TRUE(fs::ForceDirectories(path(QStringLiteral("Bin/Plugins"))));
    EXPECT_TRUE(fs::DirectoryExists(path(QStringLiteral("BIN/plugins"))));
    ASSERT_TRUE(fs::RemoveDirectory(path(QStringLiteral("bin/PLUGINS"))));
    EXPECT_FALSE(fs::DirectoryExists(path(QStringLiteral("BIN/plugins"))));
}

TEST_F(FolderIndexTest, FilesMadeForWritingAndLinksKeepTheIndexWithoutReadingTheFolderAgain)
{
    // A download removes what a run before may have left, makes its staged
    // file and a second name of it, then looks for the companion that is not
    // there: reading the folder again for every
    // new file made a folder of many new files quadratic.
    writeBehind(QStringLiteral("a.dll"));
    EXPECT_FALSE(fs::FileExists(path(QStringLiteral("A.DLL.~DEL")))); // indexes the folder
    const size_t reads = platform::posix::FolderReads();
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("New%1.dll").arg(i);
        EXPECT_FALSE(fs::DeleteFile(path(name + QStringLiteral(".~new")))); // none left by a run before
        const int fd = fs::OpenFileForWriting(path(name + QStringLiteral(".~new")), true);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_TRUE(platform::LinkFile(path(name + QStringLiteral(".~new")), path(name + QStringLiteral(".part"))));
        EXPECT_FALSE(fs::FileExists(path(name.toUpper() + QStringLiteral(".~DEL"))));
        EXPECT_EQ(fs::NativePath(path(name.toLower() + QStringLiteral(".PART"))), path(name + QStringLiteral(".part")));
    }
    EXPECT_EQ(platform::posix::FolderReads(), reads);

    // Another's change after them is still seen.
    writeBehind(QStringLiteral("Late.Txt"));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("LATE.TXT"))), path(QStringLiteral("Late.Txt")));
    // A failed creation leaves no name behind in the index.
    EXPECT_LT(fs::OpenFileForWriting(path(QStringLiteral("missing/x.dll")), true), 0);
    EXPECT_FALSE(platform::LinkFile(path(QStringLiteral("none.dll")), path(QStringLiteral("None.part"))));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("NONE.PART"))), path(QStringLiteral("NONE.PART")));
}

TEST_F(FolderIndexTest, AChangeBehindTheBackJustBeforeAnOperationIsNotLost)
{
    // Each operation resolves its names and checks the index with one look
    // at the folder: what changed behind its back before that look must
    // survive the operation's own update of the index.
    for (const char *name : {"a.dll", "b.dll", "c.dll"})
        writeBehind(QString::fromLatin1(name));
    EXPECT_FALSE(fs::FileExists(path(QStringLiteral("A.DLL.~DEL")))); // indexes the folder
    writeBehind(QStringLiteral("Late.Txt"));
    ASSERT_TRUE(fs::DeleteFile(path(QStringLiteral("b.dll"))));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("LATE.TXT"))), path(QStringLiteral("Late.Txt")));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("Late.Txt"))));
    ASSERT_TRUE(fs::DeleteFile(path(QStringLiteral("c.dll"))));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("LATE.TXT"))), path(QStringLiteral("LATE.TXT")));
    writeBehind(QStringLiteral("Later.Txt"));
    ASSERT_TRUE(fs::RenameNoReplace(path(QStringLiteral("A.DLL")), path(QStringLiteral("a.dll.~del"))));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("LATER.TXT"))), path(QStringLiteral("Later.Txt")));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("a.DLL"))), path(QStringLiteral("a.DLL")));
}

TEST_F(FolderIndexTest, AChangeBehindTheBackAfterAnOperationIsNotLost)
{
    // Another process changes the folder between two steps of the layer:
    // the change made after the layer's own must be seen at the next look.
    for (const char *name : {"a.dll", "b.dll", "c.dll", "d.dll"})
        writeBehind(QString::fromLatin1(name));
    EXPECT_FALSE(fs::FileExists(path(QStringLiteral("A.DLL.~DEL")))); // indexes the folder
    ASSERT_TRUE(fs::DeleteFile(path(QStringLiteral("b.dll"))));
    writeBehind(QStringLiteral("Late.Txt"));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("LATE.TXT"))), path(QStringLiteral("Late.Txt")));

    ASSERT_TRUE(fs::RenameNoReplace(path(QStringLiteral("c.dll")), path(QStringLiteral("c.dll.~del"))));
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("a.dll")), path(QStringLiteral("A.DLL"))));
    EXPECT_TRUE(fs::FileExists(path(QStringLiteral("a.dll"))));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("a.dll"))), path(QStringLiteral("A.DLL")));

    ASSERT_TRUE(fs::CopyFile(path(QStringLiteral("d.dll")), path(QStringLiteral("e.dll")), false));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("Late.Txt"))));
    EXPECT_FALSE(fs::FileExists(path(QStringLiteral("late.txt"))));
}

TEST_F(FolderIndexTest, SeveralSpellingsGiveTheExactOneElseTheSmallest)
{
    writeBehind(QStringLiteral("a.txt"));
    writeBehind(QStringLiteral("A.TXT"));
    writeBehind(QStringLiteral("Файл.txt"));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("a.Txt"))), path(QStringLiteral("A.TXT")));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("a.txt"))), path(QStringLiteral("a.txt")));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("ФАЙЛ.TXT"))), path(QStringLiteral("Файл.txt")));

    ASSERT_TRUE(fs::DeleteFile(path(QStringLiteral("A.TXT"))));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("a.Txt"))), path(QStringLiteral("a.txt")));
}

TEST_F(FolderIndexTest, CompanionsAndFilesMovedAsideKeepTheirSpelling)
{
    writeBehind(QStringLiteral("X.DLL"));
    writeBehind(QStringLiteral("X.DLL.~new"));
    // A file that another spelling answers for, as long as nothing is moved aside.
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("x.dll"))), path(QStringLiteral("X.DLL")));
    // The companion of x.dll is not that of X.DLL.
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("x.dll.~new"))), path(QStringLiteral("x.dll.~new")));
    EXPECT_FALSE(fs::FileExists(path(QStringLiteral("x.dll.~new"))));
    ASSERT_TRUE(fs::CopyFile(path(QStringLiteral("X.DLL")), path(QStringLiteral("x.dll.~new")), true));
    // x.dll moved aside is x.dll, not X.DLL: putting its new copy in place
    // must not run into the other file.
    ASSERT_TRUE(fs::RenameNoReplace(path(QStringLiteral("x.dll.~new")), path(QStringLiteral("x.dll.~del"))));
    EXPECT_EQ(fs::NativePath(path(QStringLiteral("x.dll"))), path(QStringLiteral("x.dll")));
    EXPECT_TRUE(fs::RenameNoReplace(path(QStringLiteral("x.dll.~del")), path(QStringLiteral("x.dll"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              QStringList({QStringLiteral("X.DLL"), QStringLiteral("X.DLL.~new"), QStringLiteral("x.dll")}));
}
