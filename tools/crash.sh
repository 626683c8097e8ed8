#!/usr/bin/env bash
# The long crash harness: the updater binary killed with SIGKILL at random
# moments of an update (any moment, while the journal lives, in the commit, in
# its deletion phase), from the server and from a share, on a client that
# holds companions left by earlier runs; started again, each trial must end
# with exactly the old tree (with or without those leftovers) or exactly the
# new one, and one more run with the new one. The same with SIGTERM, which the
# updater answers by itself. The short version (a dozen trials per engine) is
# part of the test run.
#
# With --power: power cuts instead (tests/crash/PowerCutTest.cpp): the
# program folder and the data folders on loop-mounted ext4 and XFS images,
# shut down without flushing their logs at a random moment, mounted again,
# the updater started again; N cuts per engine and file system, half of them
# with the data folders on a file system of their own. Needs root and loop
# devices. The short version (24 cuts each) is part of the test run.
#
#   tools/crash.sh <build-dir> [trials per engine, default 200] [seed, default: from the clock]
#   tools/crash.sh <build-dir> --power [cuts per engine and file system, default 100] [seed]
#
# UPDATER_CRASH_FAULTS=... gives every updater run those faults (UPDATER_FAULTS's
# form): UPDATER_CRASH_FAULTS=exchange: runs the trials as on a file system
# without the exchange of names, where the commit moves each old file aside.
set -euo pipefail
BUILD="${1:?usage: tools/crash.sh <build-dir> [--power] [trials] [seed]}"
shift
POWER=0
if [[ "${1:-}" == --power ]]; then
  POWER=1
  shift
fi
TRIALS="${1:-$(( POWER ? 100 : 200 ))}"
SEED="${2:-$(( $(date +%s) % 1000000 ))}"
BIN="$BUILD/tests/crash/test_crash"
if [[ ! -x "$BIN" ]]; then
  echo "crash: $BIN is missing; build the targets test_crash and updater first" >&2
  exit 2
fi
if (( POWER )); then
  FILTER='PowerCut/*'
  echo "crash: $TRIALS power cuts per engine and file system, seed $SEED (repeat with: tools/crash.sh $BUILD --power $TRIALS $SEED)"
else
  FILTER='-PowerCut/*'
  echo "crash: $TRIALS trials per engine, seed $SEED (repeat with: tools/crash.sh $BUILD $TRIALS $SEED)"
fi
LOG="$(mktemp "${TMPDIR:-/tmp}/crash-XXXXXX.log")"
status=0
UPDATER_CRASH_TRIALS="$TRIALS" UPDATER_POWERCUT_TRIALS="$TRIALS" UPDATER_CRASH_SEED="$SEED" QT_QPA_PLATFORM=offscreen \
  "$BIN" --gtest_color=no --gtest_filter="$FILTER" >"$LOG" 2>&1 || status=$?
# One line per engine (and file system) with the counts, a skip with its
# reason, and any failure in full.
grep -E '^\[   INFO   \] [a-z]+ engine( on [a-z0-9]+)?: |Skipped|^\[  SKIPPED' "$LOG" || true
grep -E '^\[  FAILED  \]|Failure' "$LOG" || true
echo "crash: every trial line is in $LOG"
exit "$status"
