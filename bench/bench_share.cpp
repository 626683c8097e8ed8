// bench_share SHARE PROGRAM MASK...
// One share update run as the update run drives it: TUpdateFromShare with
// the share folder, UpdateFiles for the resources of the masks, the journal
// committed at the end. PROGRAM stands for the program folder.
#include "bench/BenchEnv.h"

#include "base/Exception.h"
#include "updater/engine/UpdateFromShare.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    bench::PrepareProcess();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3)
        return bench::Fail("bench_share", QStringLiteral("usage: bench_share SHARE PROGRAM MASK..."));
    try {
        bench::InitUpdater(args.mid(2));
        TUpdateFromShare engine(args.at(0), false, args.at(1));
        engine.BeforeUpdate();
        engine.UpdateFiles(bench::UpdateNames(engine.GetResourceNames()));
        engine.AfterUpdate();
        return 0;
    } catch (const Exception &e) {
        return bench::Fail("bench_share", e.ClassName() + QStringLiteral(": ") + e.Message());
    }
}
