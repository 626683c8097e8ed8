#pragma once
// Finishing an update run that a crash (a killed process, a power cut) cut
// short, from the journal it left on disk (Journal.h). Call it at start-up,
// before anything else touches the program folder.
#include <QString>
#include <QStringList>

enum class TRecoveryResult {
    NothingFound, // no journal: the last run ended normally
    RolledBack,   // the old files are back
    Completed,    // the new files were all in place; the old ones are gone now
    Discarded,    // the journal held nothing to finish (a run that had ended)
    SetAside,     // the journal is another folder's: kept aside, nothing done
    NotRestored,  // the rollback could not put every file back: the journal stays
};

// Finishes the interrupted run of the program folder, if there is one: it is
// rolled back when its commit had not reached the deletion of the old files,
// and completed when it had. A rollback also removes the run's staged copies
// (one may be cut short) and takes back the steps that no record on disk
// names: files moved aside, or staged, whose records were still to be
// written (Journal.h), but none of the companions that the journal says were
// there before the run, and no moved-aside file beside its own file. The
// folders the run made go too.
// Old files that an earlier commit left (the journal's leftovers) are removed
// too. The journal file is removed afterwards, or written again with just the
// old files that still could not be removed, for the next run. Logs what it did and is silent
// when there was nothing to do; never raises (a step that fails is logged
// and the others go on).
//
// A rollback that cannot put a file back (logged with the file and the
// system's reason) keeps the journal as it is and answers NotRestored: the
// next start tries again, and no new run may begin before.
//
// Recovery acts on its own folder alone: a journal whose recorded folder is
// not the one it was found for (copied from elsewhere) is renamed to
// ".rejected" and logged, and a journalled name outside the folder (or not
// of the kind its record says) is logged and left alone.
TRecoveryResult RecoverInterruptedRun(const QString &programFolder);

// The companions in the program folder that a run about to make its first
// change must not count as its own if it is cut short (Journal.h,
// RecordExisting): every staged copy, and every moved-aside file whose own
// file is missing. Walks the whole folder.
QStringList CompanionsBeforeTheRun(const QString &programFolder);
