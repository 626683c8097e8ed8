#include "platform/VersionInfo.h"

#include "TestEnv.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {

QString fixture(const char *name)
{
    return FileSystem::WindowsPath(QStringLiteral(UPDATER_TEST_DATA "/") + QLatin1String(name));
}

QByteArray fixtureBytes(const char *name)
{
    QFile file(QStringLiteral(UPDATER_TEST_DATA "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Expected {
    quint32 fileMS, fileLS, productMS, productLS;
};
constexpr Expected Expected64{(2u << 16) | 50, (3u << 16) | 4, (2u << 16) | 50, 0};

bool matches(const std::optional<TFixedFileInfo> &info, const Expected &e)
{
    return info && info->FileVersionMS == e.fileMS && info->FileVersionLS == e.fileLS
           && info->ProductVersionMS == e.productMS && info->ProductVersionLS == e.productLS;
}

} // namespace

TEST(VersionInfo, ReadsTheFixedBlockOfBothImageKinds)
{
    const auto pe64 = ReadFixedFileInfo(fixture("version_2_50.exe"));
    ASSERT_TRUE(pe64);
    EXPECT_EQ(pe64->Signature, 0xFEEF04BDu);
    EXPECT_EQ(pe64->FileVersionMS >> 16, 2u);
    EXPECT_EQ(pe64->FileVersionMS & 0xFFFF, 50u);
    EXPECT_TRUE(matches(pe64, Expected64));
    EXPECT_EQ(FormatVersion(pe64->FileVersionMS, pe64->FileVersionLS), QStringLiteral("2.50.3.4"));
    EXPECT_EQ(pe64->FileType, 1u);

    const auto pe32 = ReadFixedFileInfo(fixture("version_2_50_x86.exe"));
    EXPECT_TRUE(matches(pe32, {(2u << 16) | 50, (7u << 16) | 8, (2u << 16) | 51, 0}));
    // Windows-form names reach the file without regard to case.
    EXPECT_TRUE(ReadFixedFileInfo(fixture("VERSION_2_50.EXE")));
}

TEST(VersionInfo, OtherFilesHaveNoBlock)
{
    for (const char *name : {"no_version.exe", "make_version_fixture.sh", "missing.exe"})
        EXPECT_FALSE(ReadFixedFileInfo(fixture(name))) << name;
    EXPECT_FALSE(ReadFixedFileInfo(QString()));
}

// Every shorter copy of the image: either no block or the right one, and
// never a read past the end (the sanitizer build checks that part).
TEST(VersionInfo, TruncatedImagesNeverYieldGarbage)
{
    const QByteArray image = fixtureBytes("version_2_50.exe");
    ASSERT_GT(image.size(), 1000);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/cut.exe");
    int found = 0;
    for (qsizetype length = 0; length < image.size(); ++length) {
        ASSERT_TRUE(WriteTestFile(path, image.left(length)));
        const auto info = ReadFixedFileInfo(path);
        if (info) {
            EXPECT_TRUE(matches(info, Expected64)) << "length " << length;
            ++found;
        }
    }
    // The resource data ends before the file does, so a few tails may go.
    const qsizetype signature = image.indexOf(QByteArray::fromHex("bd04effe"));
    ASSERT_GT(signature, 0);
    EXPECT_LT(found, image.size() - signature);
}

// A flipped byte anywhere outside the fixed block itself may hide the block,
// but must never make the reader report other values.
TEST(VersionInfo, DamagedImagesNeverYieldGarbage)
{
    const QByteArray image = fixtureBytes("version_2_50.exe");
    const qsizetype block = image.indexOf(QByteArray::fromHex("bd04effe"));
    ASSERT_GT(block, 0);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/bad.exe");
    for (qsizetype at = 0; at < image.size(); ++at) {
        if (at >= block && at < block + 52)
            continue;
        for (char mask : {char(0xFF), char(0x80)}) {
            QByteArray damaged = image;
            damaged[at] = char(damaged[at] ^ mask);
            ASSERT_TRUE(WriteTestFile(path, damaged));
            const auto info = ReadFixedFileInfo(path);
            if (info) {
                EXPECT_TRUE(matches(info, Expected64)) << "byte " << at;
            }
        }
    }
}
