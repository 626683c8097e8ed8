// bench_inventory ROOT MASK...
// The checksum inventory of the server update: the inventory of the masks
// under ROOT and the CRC32 of every file, as the "compare_files" request
// needs them. Prints the number of files, their bytes and the XOR of their
// checksums (a figure to compare between runs, and work nobody can skip).
#include "bench/BenchEnv.h"

#include "base/Exception.h"
#include "updater/engine/FilesList.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    bench::PrepareProcess();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return bench::Fail("bench_inventory", QStringLiteral("usage: bench_inventory ROOT MASK..."));
    try {
        std::unique_ptr<TFilesList> list;
        if (!TFilesList::BuildFileList(args.mid(1), args.at(0), list))
            return bench::Fail("bench_inventory", QStringLiteral("no file matches under ") + args.at(0));
        list->PrefetchCRC32(); // as the "compare_files" request does
        qint64 bytes = 0;
        quint32 crcs = 0;
        for (int i = 0; i < list->Count(); ++i) {
            bytes += list->GetData(i)->Size();
            crcs ^= list->GetData(i)->CRC32();
        }
        std::printf("files %d bytes %lld crc-xor %08x\n", list->Count(), static_cast<long long>(bytes), crcs);
        return 0;
    } catch (const Exception &e) {
        return bench::Fail("bench_inventory", e.ClassName() + QStringLiteral(": ") + e.Message());
    }
}
