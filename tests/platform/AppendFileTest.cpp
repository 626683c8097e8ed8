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

TEST(AppendFileTest, SizeLimitKeepsTheOlderPartOnceAsDotOne)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("a.log"));
    platform::TAppendFile file;
    ASSERT_TRUE(file.Append(log, "0123456789\n", 16));
    ASSERT_TRUE(file.Append(log, "abc\n", 16)); // 15 bytes: still below
    EXPECT_EQ(read(log), "0123456789\nabc\n");
    EXPECT_FALSE(QFile::exists(log + QStringLiteral(".1")));

    ASSERT_TRUE(file.Append(log, "next\n", 16));
    EXPECT_EQ(read(log), "next\n");
    EXPECT_EQ(read(log + QStringLiteral(".1")), "0123456789\nabc\n");

    // The next turn replaces the older part; a line larger than the limit
    // still goes in, into a file of its own.
    ASSERT_TRUE(file.Append(log, "0123456789abcdefgh\n", 16));
    EXPECT_EQ(read(log), "0123456789abcdefgh\n");
    EXPECT_EQ(read(log + QStringLiteral(".1")), "next\n");
}
