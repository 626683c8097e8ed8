// Lines appended through a file kept open land in the file the name names
// now: after the file was removed, replaced or another name was given.
#include "platform/AppendFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(AppendFileTest, LinesFollowTheNameThroughRemovalAndReplacement)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("a.log"));
    platform::TAppendFile file;
    ASSERT_TRUE(file.Append(log, "one\n"));
    ASSERT_TRUE(file.Append(log, "two\n"));
    EXPECT_EQ(read(log), "one\ntwo\n");
    EXPECT_EQ(QFile::permissions(log) & 0x0077, 0) << "readable by the user alone";

    ASSERT_TRUE(QFile::remove(log));
    ASSERT_TRUE(file.Append(log, "three\n"));
    EXPECT_EQ(read(log), "three\n");

    // Rotated: the old file keeps its lines, the new one gets the next.
    ASSERT_TRUE(QFile::rename(log, log + QStringLiteral(".1")));
    QFile fresh(log);
    ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
    fresh.write("new\n");
    fresh.close();
    ASSERT_TRUE(file.Append(log, "four\n"));
    EXPECT_EQ(read(log), "new\nfour\n");
    EXPECT_EQ(read(log + QStringLiteral(".1")), "three\n");

    const QString other = dir.filePath(QStringLiteral("b.log"));
    ASSERT_TRUE(file.Append(other, "five\n"));
    EXPECT_EQ(read(other), "five\n");
    EXPECT_FALSE(file.Append(dir.filePath(QStringLiteral("missing/c.log")), "six\n"));
}
