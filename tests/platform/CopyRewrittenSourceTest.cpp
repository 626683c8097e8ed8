// A copy whose source is written over while it is read: refused, or whole.
#include "platform/FileSystem.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace fs = platform::FileSystem;

TEST(CopyRewrittenSource, IsRefusedWithNothingLeftOrCopiedWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    // Each version is one byte repeated, so a copy of parts of two shows.
    const qsizetype size = 16 << 20;
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'A'));
    }
    std::atomic<bool> done{false};
    std::atomic<int> rewrites{0};
    std::thread writer([&] {
        for (char version = 'B'; !done; version = version == 'Z' ? 'B' : char(version + 1)) {
            QFile f(source);
            if (!f.open(QIODevice::ReadWrite)) // in place, as a copy over the old file writes
                return;
            f.write(QByteArray(size, version));
            ++rewrites;
        }
    });
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        const QString target = dir.filePath(QStringLiteral("copy%1.bin").arg(i));
        if (!fs::CopyFile(source, target, true)) {
            ++refused;
            EXPECT_EQ(fs::LastError(), ESTALE) << fs::LastErrorText().toStdString();
            EXPECT_FALSE(QFile::exists(target));
            continue;
        }
        QFile copy(target);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const QByteArray data = copy.readAll();
        ASSERT_EQ(data.size(), size);
        EXPECT_EQ(data.count(data.at(0)), size) << "copy " << i << " holds parts of two versions";
    }
    done = true;
    writer.join();
    EXPECT_GT(rewrites.load(), 0);
    RecordProperty("refused", refused);
}
