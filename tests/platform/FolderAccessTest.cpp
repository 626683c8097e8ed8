// A folder that a group shares: what the run makes in it gets the group's
// write permission, so the next member's run can change it; elsewhere modes
// stay as the umask makes them.
#include "platform/FileSystem.h"
#include "platform/FolderAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = platform::FileSystem;

namespace {

int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

struct TShareCase {
    const char *Name;
    mode_t Parent;
    int Folder; // the new folder's mode
    int File;   // a new file's mode after ShareWithFolderGroup
};

class FolderAccessTest : public ::testing::TestWithParam<TShareCase> {
protected:
    void SetUp() override { FSaved = ::umask(022); }
    void TearDown() override { ::umask(FSaved); }

private:
    mode_t FSaved = 0;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Parents, FolderAccessTest,
                         ::testing::Values(TShareCase{"SharedByTheGroup", 02775, 02775, 0664},
                                           TShareCase{"TheUsersAlone", 0755, 0755, 0644}),
                         [](const ::testing::TestParamInfo<TShareCase> &info) { return std::string(info.param.Name); });

TEST_P(FolderAccessTest, NewFoldersAndFilesTakeTheGroupsWriteFromTheirFolder)
{
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("client"));
    ASSERT_TRUE(QDir().mkdir(program));
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), GetParam().Parent), 0);

    ASSERT_TRUE(fs::ForceDirectories(program + QStringLiteral("/plugins/charts")));
    EXPECT_EQ(modeOf(program + QStringLiteral("/plugins")), GetParam().Folder);
    EXPECT_EQ(modeOf(program + QStringLiteral("/plugins/charts")), GetParam().Folder);

    const QString file = program + QStringLiteral("/plugins/New.ocx");
    QFile created(file);
    ASSERT_TRUE(created.open(QIODevice::WriteOnly));
    created.close();
    EXPECT_TRUE(platform::ShareWithFolderGroup(file));
    EXPECT_EQ(modeOf(file), GetParam().File);
}
