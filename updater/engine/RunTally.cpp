#include "updater/engine/RunTally.h"

#include "updater/engine/Companions.h"

#include <QSet>

namespace {

TRunTally &tally()
{
    static TRunTally instance;
    return instance;
}

} // namespace

const TRunTally &RunTally()
{
    return tally();
}

void TallyCommit(const TUpdaterTransaction &ATransaction)
{
    QSet<QString> copiedTargets;
    QStringList movedAside;
    for (const TUpdaterTransaction::TChange &change : ATransaction.Changes()) {
        if (change.Action == actCopy)
            copiedTargets.insert(TargetOf(change.FileName));
        else
            movedAside << TargetOf(change.FileName);
    }
    tally().Copied += int(copiedTargets.size());
    for (const QString &target : movedAside)
        if (!copiedTargets.contains(target))
            ++tally().Deleted;
    tally().Left += int(ATransaction.Leftovers().size());
}
