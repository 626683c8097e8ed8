// The syncs at the points of no return: a few files one by one, many through
// their folders' file systems, and either way refused through the fault seam
// when any file of the list may not be written.
#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "support/FaultScope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace fs = platform::FileSystem;
using platform::FileOp;

TEST(DurableFileTest, FilesInFoldersAreSyncedFewOrManyAndAnyRefusedFileFailsTheSync)
{
    for (const int count : {3, 200}) {
        SCOPED_TRACE(count);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Sub")));
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const QString name = dir.path() + (i % 2 ? QStringLiteral("/Sub/f%1.~new") : QStringLiteral("/f%1.~new")).arg(i);
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("data");
            files << fs::WindowsPath(name);
        }
        const QStringList folders = {fs::WindowsPath(dir.path()) + QLatin1Char('\\'),
                                     fs::WindowsPath(dir.path()) + QStringLiteral("\\SUB\\")};
        // A listed file that has gone is no reason to fail.
        EXPECT_TRUE(platform::DurableFile::SyncFilesInFolders(files + QStringList{files.first() + QStringLiteral("x")}, folders));

        const QString refused = fs::DisplayPath(files.last());
        TFaultScope fault([&](FileOp op, const QString &path) { return op == FileOp::Write && path == refused; });
        EXPECT_FALSE(platform::DurableFile::SyncFilesInFolders(files, folders));
        EXPECT_EQ(fs::LastError(), EACCES);
    }
}
