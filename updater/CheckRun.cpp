#include "updater/CheckRun.h"

#include "common/Log.h"
#include "params/UpdaterParams.h"
#include "platform/FileSystem.h"
#include "updater/ExitCodes.h"
#include "updater/UpdateRun.h"
#include "updater/engine/UpdateFromServer.h"
#include "updater/engine/UpdateFromShare.h"

#include <cstdio>

namespace fs = platform::FileSystem;

namespace {

bool g_checkRun = false;

struct TPlanned {
    QStringList Copied;
    QStringList Deleted;
};

QStringList namesToCompare(const IUpdateEngine &engine)
{
    QStringList names = engine.GetResourceNames();
    const int updater = names.indexOf(QStringLiteral("UPDATER"));
    if (updater >= 0)
        names.removeAt(updater);
    return names;
}

TPlanned compareWithServer(TUpdateFromServer &engine, const QStringList &names)
{
    TPlanned planned;
    const TXMLRoot response = engine.CompareWithServer(names);
    for (const QDomElement &change : TUpdateFromServer::ChangedFiles(response)) {
        const QString action = change.attribute(QStringLiteral("action"));
        if (action != QLatin1String("copy") && action != QLatin1String("delete"))
            continue;
        // A name the run would refuse is refused here too.
        const QString path = fs::DisplayPath(engine.ProgramFileName(change.attribute(QStringLiteral("NAME"))));
        (action == QLatin1String("copy") ? planned.Copied : planned.Deleted) << path;
    }
    return planned;
}

TPlanned compareWithShare(TUpdateFromShare &engine, const QStringList &names)
{
    TPlanned planned;
    engine.CompareWithShare(engine.GetResPathes(names), [&](const QString &key, int kind) {
        const QString path = fs::DisplayPath(engine.ProgramFileName(key));
        (kind == 0 ? planned.Copied : planned.Deleted) << path;
    });
    return planned;
}

void print(const TPlanned &planned)
{
    QByteArray text;
    for (const QString &path : planned.Copied)
        text += "copy " + path.toLocal8Bit() + '\n';
    for (const QString &path : planned.Deleted)
        text += "delete " + path.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

} // namespace

void SetCheckRun(bool on)
{
    g_checkRun = on;
}

bool CheckRun()
{
    return g_checkRun;
}

int CheckForUpdate()
{
    Log(QStringLiteral("Check only: the update is compared, nothing is changed."));
    const int kind = UpdaterParams().UpdateKind();
    const QString folder = SourceFolder(kind);
    Log(QStringLiteral("Update kind: ") + QString::number(kind));
    TPlanned planned;
    if (folder.isEmpty()) {
        TUpdateFromServer engine;
        engine.BeforeUpdate();
        planned = compareWithServer(engine, namesToCompare(engine));
        engine.AfterUpdate();
    } else {
        TUpdateFromShare engine(folder, kind == ukExPathes);
        planned = compareWithShare(engine, namesToCompare(engine));
    }
    print(planned);
    Log(QStringLiteral("Check: %1 to copy, %2 to delete.").arg(planned.Copied.size()).arg(planned.Deleted.size()));
    return planned.Copied.isEmpty() && planned.Deleted.isEmpty() ? 0 : ExitUpdatePending;
}
