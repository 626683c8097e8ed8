// The parallel checksum pass over an inventory: the values CRC32 would give
// one by one, and files it could not read left for CRC32 to read later.
#include "EngineFixture.h"

#include "common/Conversions.h"
#include "updater/engine/FilesList.h"

#include <QFile>

using enginetest::TTree;

TEST(FilesList, PrefetchCRC32GivesTheOneByOneValuesAndLeavesMissingFilesUnknown)
{
    TTree tree;
    // More files than threads, sizes around and across a read block.
    const int sizes[] = {0, 1, 9, 4095, 4096, 4097, 70000, (1 << 20) + 3};
    for (int i = 0; i < 40; ++i) {
        QByteArray content(sizes[i % 8], Qt::Uninitialized);
        for (qsizetype b = 0; b < content.size(); ++b)
            content[b] = char(b * 31 + i);
        tree.Write(QStringLiteral("bin/f%1.dll").arg(i, 2, 10, QLatin1Char('0')), content);
    }
    TFilesList list;
    ASSERT_TRUE(list.BuildFileList({QStringLiteral("bin\\*.dll")}, tree.Path()));
    ASSERT_EQ(list.Count(), 40);
    ASSERT_TRUE(QFile::remove(tree.Path("bin/f07.dll")));

    list.PrefetchCRC32();
    tree.Write("bin/f07.dll", "123456789"); // back after the pass
    for (int i = 0; i < list.Count(); ++i) {
        const TFileInfo *info = list.GetData(i);
        SCOPED_TRACE(list.Strings(i).toStdString());
        EXPECT_EQ(info->CRC32(), FileCRC32(info->FullPath()));
    }
    int index = -1;
    ASSERT_TRUE(list.Find(QStringLiteral("bin\\f07.dll"), index));
    EXPECT_EQ(list.GetData(index)->CRC32(), 0xCBF43926u); // unknown after the pass, read now
}
