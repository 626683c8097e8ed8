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
#   tools/crash.sh <build-dir> [trials per engine, default 200] [seed, default: from the clock]
set -euo pipefail
BUILD="${1:?usage: tools/crash.sh <build-dir> [trials] [seed]}"
TRIALS="${2:-200}"
SEED="${3:-$(( $(date +%s) % 1000000 ))}"
BIN="$BUILD/tests/crash/test_crash"
if [[ ! -x "$BIN" ]]; then
  echo "crash: $BIN is missing; build the targets test_crash and updater first" >&2
  exit 2
fi
echo "crash: $TRIALS trials per engine, seed $SEED (repeat with: tools/crash.sh $BUILD $TRIALS $SEED)"
LOG="$(mktemp "${TMPDIR:-/tmp}/crash-XXXXXX.log")"
status=0
UPDATER_CRASH_TRIALS="$TRIALS" UPDATER_CRASH_SEED="$SEED" QT_QPA_PLATFORM=offscreen \
  "$BIN" --gtest_color=no >"$LOG" 2>&1 || status=$?
# One line per engine with the counts, and any failure in full.
grep -E '^\[   INFO   \] [a-z]+ engine: ' "$LOG" || true
grep -E '^\[  FAILED  \]|Failure' "$LOG" || true
echo "crash: every trial line is in $LOG"
exit "$status"
