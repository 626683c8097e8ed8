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
    // Targets as views of the journal's names: a million changes would
    // otherwise be copied once more, at the run's peak.
    const QList<TUpdaterTransaction::TChange> changes = ATransaction.Changes();
    QSet<QStringView> copiedTargets;
    QList<QStringView> movedAside;
    for (const TUpdaterTransaction::TChange &change : changes) {
        const QStringView target = QStringView(change.FileName).chopped(platform::FileSystem::StagedSuffix.size());
        if (change.Action == actCopy)
            copiedTargets.insert(target);
        else
            movedAside << target;
    }
    tally().Copied += int(copiedTargets.size());
    for (const QStringView target : movedAside)
        if (!copiedTargets.contains(target))
            ++tally().Deleted;
    tally().Left += int(ATransaction.Leftovers().size());
}
