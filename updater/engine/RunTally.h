#pragma once
// What the update run changed, for the result line a monitor reads: files
// brought into place (new or replaced), files deleted, and old files that
// the commit could not remove and left for a later run. Kept for the
// process; main thread only. Raises nothing.
#include "updater/engine/UpdaterTransaction.h"

struct TRunTally {
    int Copied = 0;
    int Deleted = 0;
    int Left = 0;
};

// The tally so far (all zero until a commit).
const TRunTally &RunTally();
// Adds what a committed transaction did: its staged copies, the files moved
// aside without a copy taking their place, and its leftovers.
void TallyCommit(const TUpdaterTransaction &ATransaction);
