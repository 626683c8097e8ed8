// bench_share [--until-client] SHARE PROGRAM MASK...
// One share update run as the update run drives it: TUpdateFromShare with
// the share folder, UpdateFiles for the resources of the masks, the journal
// committed at the end, the old files removed where the update run removes
// them: after the client has been started again. PROGRAM stands for the
// program folder. With --until-client the process ends where the client
// would be started, leaving the old files and the journal (for the next
// round's preparation to remove): its time is the time until the client is
// started again.
#include "bench/BenchEnv.h"

#include "base/Exception.h"
#include "updater/engine/UpdateFromShare.h"
#include "updater/engine/UpdaterTransaction.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    bench::PrepareProcess();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool untilClient = !args.isEmpty() && args.first() == QLatin1String("--until-client");
    if (untilClient)
        args.removeFirst();
    if (args.size() < 3)
        return bench::Fail("bench_share", QStringLiteral("usage: bench_share [--until-client] SHARE PROGRAM MASK..."));
    try {
        bench::InitUpdater(args.mid(2));
        const TOldFilesRemoval oldFilesRemoval;
        TUpdateFromShare engine(args.at(0), false, args.at(1));
        engine.BeforeUpdate();
        engine.UpdateFiles(bench::UpdateNames(engine.GetResourceNames()));
        engine.AfterUpdate();
        if (untilClient) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
        return 0;
    } catch (const Exception &e) {
        return bench::Fail("bench_share", e.ClassName() + QStringLiteral(": ") + e.Message());
    }
}
