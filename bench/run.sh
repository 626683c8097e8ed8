#!/usr/bin/env bash
# bench/run.sh <release build dir> [--quick]
#
# Times the updater's work against standard tools doing the same work on the
# same data, side by side in one run, and prints one table of ratios
# (ours / anchor: below 1 means we are faster). Every figure is the median of
# several rounds after warm-up rounds (hyperfine), with the fastest and the
# slowest round beside it. The data is generated in a temporary folder and
# removed afterwards (BENCH_KEEP=1 keeps it); --quick runs fewer rounds and
# smaller growth steps, to try the script out.
#
# Cases: checksum inventory, nothing to do, full share update, server
# download, many small downloads, growth, a million files, new files in one folder, settings import,
# the program. Benchmarks are not tests: nothing here fails on a time.
set -euo pipefail

BUILD="$(cd "${1:?usage: bench/run.sh <release build dir> [--quick]}" && pwd)"
QUICK=0
[[ "${2:-}" == "--quick" ]] && QUICK=1
BIN="$BUILD/bench"
REFSERVER="$BUILD/tools/refserver/refserver"
for tool in hyperfine rsync curl jq cksum /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (./dev bench installs it)" >&2; exit 2; }
done
for exe in bench_gen bench_evict bench_inventory bench_share bench_compare bench_server; do
  [[ -x "$BIN/$exe" ]] || { echo "bench: $BIN/$exe is missing: build the release tree first" >&2; exit 2; }
done

if (( QUICK )); then
  ROUNDS=3 SLOW_ROUNDS=2 WARMUP=1 GROWTH=(1000 5000 20000)
else
  ROUNDS=10 SLOW_ROUNDS=5 WARMUP=2 GROWTH=(1000 10000 100000)
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/updater-bench-XXXXXX")"
SERVERS=()
cleanup() {
  for pid in "${SERVERS[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ "${BENCH_KEEP:-0}" == 1 ]] && echo "bench: data kept in $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

# The drivers write their log, registry and journal here, never in the
# user's own folders.
mkdir -p "$WORK/home/data" "$WORK/home/config" "$WORK/home/cache" "$WORK/home/runtime" "$WORK/home/registry"
chmod 700 "$WORK/home/runtime"
export XDG_DATA_HOME="$WORK/home/data" XDG_CONFIG_HOME="$WORK/home/config" XDG_CACHE_HOME="$WORK/home/cache"
export XDG_RUNTIME_DIR="$WORK/home/runtime" PELMAR_REGISTRY_DIR="$WORK/home/registry"
# Nor in the machine's state folder, should there be one.
export UPDATER_STATE_DIR=""

# The resource masks of every case: servintf.dll and big.bin at the top, the
# files of the dNNNN folders. Written for hyperfine, which splits commands
# as a shell does.
MASKS="'*.dll' '*.bin' 'd*\\*.bin'"
MASK_ARGS=('*.dll' '*.bin' 'd*\*.bin')

say() { printf '\n== %s\n' "$*" >&2; }
gen() { "$BIN/bench_gen" "$@"; }

# bench_case NAME ROUNDS [hyperfine options and commands...]: the JSON lands
# in $WORK/NAME.json; the first command is ours, the others its anchors.
bench_case() {
  local name="$1" rounds="$2"; shift 2
  hyperfine -N --style basic --warmup "$WARMUP" --runs "$rounds" --export-json "$WORK/$name.json" "$@" >&2
}

# Median, fastest and slowest round of command I of a case, in seconds.
stat_of() { jq -r ".results[$2] | \"\(.median) \(.min) \(.max)\"" "$WORK/$1.json"; }

ROWS=()
# row CASE JSON OURS_INDEX ANCHOR_INDEX ANCHOR_NAME GOAL: one line of the table.
row() {
  local case="$1" json="$2" ours="$3" anchor="$4" anchorName="$5" goal="$6"
  read -r om omin omax <<<"$(stat_of "$json" "$ours")"
  read -r am amin amax <<<"$(stat_of "$json" "$anchor")"
  ROWS+=("$(awk -v c="$case" -v a="$anchorName" -v g="$goal" -v om="$om" -v omin="$omin" -v omax="$omax" \
      -v am="$am" -v amin="$amin" -v amax="$amax" 'BEGIN {
        printf "| %s | %.3f (%.3f–%.3f) | %s | %.3f (%.3f–%.3f) | **%.2f** | %s |", c, om, omin, omax, a, am, amin, amax, om / am, g }')")
}

# BENCH_ONLY="full nothing ..." runs only the cases named (checksum, check,
# cold, nothing, full, server, small, growth, million, flat, import, program); the table
# shows their rows.
want() { [[ -z "${BENCH_ONLY:-}" || " $BENCH_ONLY " == *" $1 "* ]]; }

# --- Data ---------------------------------------------------------------
say "generating data in $WORK"
CK="$WORK/share"        # 10,000 files, about 400 MB: the share and the checksum tree
OLD="$WORK/old"         # the same names, every file different (content, size, time)
gen "$CK" 10000 400000000 1
gen "$OLD" 10000 400000000 2
cp -a "$CK" "$WORK/installed"
find "$CK" -type f -print0 > "$WORK/share.list"

if want checksum; then
# --- Checksum inventory ---------------------------------------------------
say "checksum inventory: inventory + CRC32 of every file vs cat (read floor) and cksum"
bench_case checksum "$ROUNDS" \
  "$BIN/bench_inventory $CK $MASKS" \
  "sh -c 'xargs -0 -a $WORK/share.list cat >/dev/null'" \
  "sh -c 'xargs -0 -a $WORK/share.list cksum >/dev/null'"
row "checksum inventory (10,000 files, 400 MB, warm)" checksum 0 1 '`cat` (read floor)' '≤ 1.3'
row "checksum inventory (10,000 files, 400 MB, warm)" checksum 0 2 '`cksum`' '< 1'

fi

if want check; then
# --- Server check -----------------------------------------------------------
# The "compare_files" request with the CRC32 cache (written by a run of its
# own first) and without it (removed before each round), against a stat walk
# of the same tree.
CACHE_DIR="$XDG_CACHE_HOME/ClientUpdater"
STAT_WALK="find $CK -type f -printf '%s %T@ %C@\\n'"
"$BIN/bench_compare" "$CK" "${MASK_ARGS[@]}" >/dev/null
say "server check: compare_files request with and without the CRC32 cache vs a stat walk"
bench_case check "$ROUNDS" \
  --prepare "true" \
  "$BIN/bench_compare $CK $MASKS" \
  --prepare "rm -rf $CACHE_DIR" \
  "$BIN/bench_compare $CK $MASKS" \
  --prepare "true" \
  "$STAT_WALK"
row "server check, CRC32 cache (10,000 files, 400 MB, warm)" check 0 2 'stat walk (`find -printf`)' '≤ 3'
row "server check, no cache (10,000 files, 400 MB, warm)" check 1 2 'stat walk (`find -printf`)' '—'
"$BIN/bench_compare" "$CK" "${MASK_ARGS[@]}" >/dev/null

fi

if want cold; then
# --- Cold page cache ----------------------------------------------------------
# Before every round the pages of every file of the tree are dropped
# (posix_fadvise DONTNEED, no root needed); folder entries and inodes stay
# cached.
EVICT="$BIN/bench_evict $CK"
say "cold page cache: inventory, server check with and without the cache, stat walk, cat"
bench_case cold "$ROUNDS" \
  --prepare "$EVICT" "$BIN/bench_inventory $CK $MASKS" \
  --prepare "$EVICT" "$BIN/bench_compare $CK $MASKS" \
  --prepare "sh -c '$EVICT && rm -rf $CACHE_DIR'" "$BIN/bench_compare $CK $MASKS" \
  --prepare "$EVICT" "$STAT_WALK" \
  --prepare "$EVICT" "sh -c 'xargs -0 -a $WORK/share.list cat >/dev/null'"
row "checksum inventory (10,000 files, 400 MB, cold)" cold 0 4 '`cat` (read floor), cold' '≤ 1.3'
row "server check, CRC32 cache (cold)" cold 1 3 'stat walk, cold' '≤ 3'
row "server check, no cache (cold)" cold 2 3 'stat walk, cold' '—'
row "stat walk (cold)" cold 3 4 '`cat`, cold' '—'

fi

if want nothing; then
# --- Nothing to do --------------------------------------------------------
say "nothing to do: share update of identical trees vs rsync -a --dry-run"
bench_case nothing "$ROUNDS" \
  "$BIN/bench_share $CK $WORK/installed $MASKS" \
  "rsync -a --dry-run $CK/ $WORK/installed/"
row "nothing to do (10,000 identical files)" nothing 0 1 '`rsync -a --dry-run`' '≤ 1.0'

fi

if want full; then
# --- Full share update ----------------------------------------------------
# Each round starts from a copy of the old tree made of real files, as on a
# desktop (hard links of it would spare the update the freeing of the old
# files' blocks). The update's own figure is the time until the client
# would be started again (bench_share --until-client ends there, the old
# files still to be removed); the whole run, their removal included, beside it.
say "full share update: every file changed, until the client start and to the end, vs cp -a into an empty folder"
FRESH_OLD="sh -c 'rm -rf $WORK/updated $XDG_DATA_HOME/ClientUpdater/Journal && cp -a $OLD $WORK/updated && sync'"
bench_case full "$SLOW_ROUNDS" \
  --prepare "$FRESH_OLD" \
  "$BIN/bench_share --until-client $CK $WORK/updated $MASKS" \
  --prepare "$FRESH_OLD" \
  "$BIN/bench_share $CK $WORK/updated $MASKS" \
  --prepare "sh -c 'rm -rf $WORK/copy && sync'" \
  "cp -a $CK $WORK/copy" \
  --prepare "sh -c 'rm -rf $WORK/copy && sync'" \
  "sh -c 'cp -a $CK $WORK/copy && sync -f $WORK/copy'" \
  --prepare "sh -c 'rm -rf $WORK/rsynced && cp -a $OLD $WORK/rsynced && sync'" \
  "rsync -a --whole-file $CK/ $WORK/rsynced/"
diff -r "$CK" "$WORK/updated" >/dev/null || { echo "bench: the share update left a different tree" >&2; exit 1; }
row "full share update until the client is started (10,000 files, 400 MB, real old files)" full 0 3 '`cp -a` + `sync`' '≤ 1.3'
row "full share update to the end of the run (old files removed)" full 1 3 '`cp -a` + `sync`' '—'
row "full share update to the end of the run (old files removed)" full 1 2 '`cp -a`' '—'
row "full share update to the end of the run (old files removed)" full 1 4 '`rsync -a --whole-file` over the old tree' '—'
rm -rf "$WORK/updated" "$WORK/copy" "$WORK/rsynced"

fi

# start_server ROOT PORTFILE: a reference server on a free loopback port;
# its address in SERVER_URL.
start_server() {
  "$REFSERVER" --port 0 --root "$1" --user bench:bench > "$2" 2>>"$WORK/refserver.log" &
  SERVERS+=($!)
  for _ in $(seq 100); do [[ -s "$2" ]] && break; sleep 0.05; done
  [[ -s "$2" ]] || { echo "bench: the reference server did not start" >&2; exit 1; }
  SERVER_URL="http://127.0.0.1:$(head -1 "$2")/"
}

if want server; then
# --- Server download ------------------------------------------------------
say "server download: the server update run vs curl sending the same get_file requests"
SRV="$WORK/served"
gen "$SRV" 2000 20000000 3 200000000
"$BIN/bench_server" describe "$SRV" "${MASK_ARGS[@]}"
start_server "$SRV" "$WORK/served.port"
URL="$SERVER_URL"
# The requests of one real run, under a session of their own that stays open.
mkdir -p "$WORK/recorded"
timeout 900 "$BIN/bench_server" record "$URL" bench bench "$WORK/recorded" "$WORK/curl" "${MASK_ARGS[@]}" >&2
diff -r --exclude=.clientupdate.xml --exclude=servintf.dll --exclude=_SERVINTF.DLL "$SRV" "$WORK/recorded" >/dev/null \
  || { echo "bench: the server update left a different tree" >&2; exit 1; }
served_bytes="$(curl -s -K "$WORK/curl/curl.cfg" | awk '{ s += $1 } END { print s }')"
(( served_bytes > 200000000 )) || { echo "bench: curl got $served_bytes bytes: not the file data" >&2; exit 1; }
bench_case server "$SLOW_ROUNDS" \
  --prepare "sh -c 'rm -rf $WORK/downloaded && mkdir $WORK/downloaded'" \
  "$BIN/bench_server run $URL $WORK/downloaded $MASKS" \
  --prepare "true" \
  "curl -s -K $WORK/curl/curl.cfg"
row "server download (200 MB + 2,000 files, loopback)" server 0 1 '`curl` loop, same `get_file` requests' '≤ 1.2'

# Peak resident size of the whole run, with and without the 200 MB file.
rm -rf "$WORK/downloaded" && mkdir "$WORK/downloaded"
"$BIN/bench_server" run "$URL" "$WORK/downloaded" "${MASK_ARGS[@]}" > "$WORK/full-run.out"
PEAK_BIG="$(awk '/peak-rss-kib/ { print $2 }' "$WORK/full-run.out")"
FULL_CHARS="$(awk '/answer-chars/ { print $2 }' "$WORK/full-run.out")"

# --- Resumed download -------------------------------------------------------
# A run killed (SIGKILL) once the partial copy of big.bin holds 95% of it,
# then the next run into the same folder: its answers and its time. The
# killed run's session stays open on its server, whose login would ask
# whether to close it: the next run goes to a server started afresh on the
# same files, as after the machine went down.
say "resumed download: a run killed at 95% of the 200 MB file, then the next run"
start_server "$SRV" "$WORK/resume.port"
URL_RESUME="$SERVER_URL"
rm -rf "$WORK/downloaded" && mkdir "$WORK/downloaded"
"$BIN/bench_server" run "$URL" "$WORK/downloaded" "${MASK_ARGS[@]}" >/dev/null &
victim=$!
killed=0
while kill -0 "$victim" 2>/dev/null; do
  if [[ -n "$(find "$XDG_CACHE_HOME/ClientUpdater/Partial" -name '*.part' -size +185546k 2>/dev/null | head -1)" ]]; then
    kill -9 "$victim"; killed=1; break
  fi
  sleep 0.02
done
wait "$victim" 2>/dev/null || true
(( killed )) || { echo "bench: the download ended before it could be killed" >&2; exit 1; }
start_ns="$(date +%s%N)"
"$BIN/bench_server" run "$URL_RESUME" "$WORK/downloaded" "${MASK_ARGS[@]}" > "$WORK/resumed-run.out"
RESUMED_S="$(awk -v a="$start_ns" -v b="$(date +%s%N)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')"
RESUMED_CHARS="$(awk '/answer-chars/ { print $2 }' "$WORK/resumed-run.out")"
diff -r --exclude=.clientupdate.xml --exclude=servintf.dll --exclude=_SERVINTF.DLL "$SRV" "$WORK/downloaded" >/dev/null \
  || { echo "bench: the resumed download left a different tree" >&2; exit 1; }
rm -rf "$WORK/downloaded" && mkdir "$WORK/downloaded"
SMALL="$WORK/served-small"
gen "$SMALL" 2000 20000000 3
"$BIN/bench_server" describe "$SMALL" "${MASK_ARGS[@]}"
start_server "$SMALL" "$WORK/small.port"
URL_SMALL="$SERVER_URL"
rm -rf "$WORK/downloaded" && mkdir "$WORK/downloaded"
PEAK_SMALL="$("$BIN/bench_server" run "$URL_SMALL" "$WORK/downloaded" "${MASK_ARGS[@]}" | awk '/peak-rss-kib/ { print $2 }')"

fi

if want small; then
# --- Many small downloads ---------------------------------------------------
# 4,000 files of about 1 KB, one "get_file" each: what the run does per file
# beside the request, against curl sending the same recorded requests.
say "many small downloads: the server update run vs curl sending the same get_file requests"
MANY="$WORK/served-many"
gen "$MANY" 4000 4000000 7
"$BIN/bench_server" describe "$MANY" "${MASK_ARGS[@]}"
start_server "$MANY" "$WORK/many.port"
mkdir -p "$WORK/many-recorded"
timeout 900 "$BIN/bench_server" record "$SERVER_URL" bench bench "$WORK/many-recorded" "$WORK/many-curl" "${MASK_ARGS[@]}" >&2
bench_case small "$SLOW_ROUNDS" \
  --prepare "sh -c 'rm -rf $WORK/downloaded && mkdir $WORK/downloaded'" \
  "$BIN/bench_server run $SERVER_URL $WORK/downloaded $MASKS" \
  --prepare "true" \
  "curl -s -K $WORK/many-curl/curl.cfg"
diff -r --exclude=.clientupdate.xml --exclude=servintf.dll --exclude=_SERVINTF.DLL "$MANY" "$WORK/downloaded" >/dev/null \
  || { echo "bench: the server update left a different tree" >&2; exit 1; }
row "server download, many small files (4,000 files, 4 MB, loopback)" small 0 1 '`curl` loop, same `get_file` requests' '≤ 1.5'
kill "${SERVERS[-1]}" 2>/dev/null || true
rm -rf "$MANY" "$WORK/many-recorded" "$WORK/many-curl" "$WORK/downloaded"

fi

if want growth; then
# --- Growth ---------------------------------------------------------------
say "growth: nothing-to-do share run and compare request at ${GROWTH[*]} files"
GROWTH_ROWS=()
prev_share="" prev_compare="" prev_n=""
for n in "${GROWTH[@]}"; do
  share="$WORK/g$n" installed="$WORK/g$n-installed"
  gen "$share" "$n" "$(( n * 1000 ))" 5
  cp -a "$share" "$installed"
  bench_case "growth$n" "$SLOW_ROUNDS" \
    "$BIN/bench_share $share $installed $MASKS" \
    "$BIN/bench_compare $installed $MASKS"
  read -r s _ _ <<<"$(stat_of "growth$n" 0)"
  read -r c _ _ <<<"$(stat_of "growth$n" 1)"
  GROWTH_ROWS+=("$(awk -v n="$n" -v s="$s" -v c="$c" -v n0="$prev_n" -v s0="$prev_share" -v c0="$prev_compare" 'BEGIN {
      if (n0 == "") printf "| %d | %.3f | %.1f | — | %.3f | %.1f | — |", n, s, s / n * 1e6, c, c / n * 1e6
      else printf "| %d | %.3f | %.1f | %.2f | %.3f | %.1f | %.2f |", n, s, s / n * 1e6, (s / s0) / (n / n0), c, c / n * 1e6, (c / c0) / (n / n0) }')")
  prev_n="$n" prev_share="$s" prev_compare="$c"
  rm -rf "$share" "$installed"
done

fi

if want million; then
# --- A million files ------------------------------------------------------------
# 1,000,000 tiny files (16–48 bytes, 10,000 folders of 100), each case run
# once under /usr/bin/time for its wall time and peak resident size; the
# trees take 4 GB each, up to three at once, and go after each case.
MILLION="${BENCH_MILLION:-1000000}"
free_kib="$(df -Pk "$WORK" | awk 'NR == 2 { print $4 }')"
if (( free_kib < 16 * 1024 * 1024 )); then
  echo "bench: the million-file case needs 16 GB free in $WORK, there are $(( free_kib / 1024 / 1024 )) GB: skipped" >&2
  MILLION_ROWS=("| (skipped: $(( free_kib / 1024 / 1024 )) GB free, 16 GB needed) | | | | | | | | |")
else
say "a million files: nothing to do, compare request and full share update at $MILLION tiny files, with peak resident sizes"
MILLION_ROWS=()
# timed LABEL CMD...: "seconds KiB" of one run in $WORK/timed.
timed() { /usr/bin/time -f '%e %M' -o "$WORK/timed" "$@" >/dev/null; cat "$WORK/timed"; }
# million_row CASE OURS ANCHOR_NAME ANCHOR: one line from two "seconds KiB" pairs.
million_row() {
  read -r os ok <<<"$2"; read -r as ak <<<"$4"
  MILLION_ROWS+=("$(awk -v c="$1" -v a="$3" -v n="$MILLION" -v os="$os" -v ok="$ok" -v as="$as" -v ak="$ak" 'BEGIN {
      printf "| %s | %.2f | %.1f | %.0f | %.0f | %s | %.2f | %.1f | **%.2f** |", c, os, os / n * 1e6, ok / 1024, ok * 1024 / n, a, as, ak / 1024, os / as }')")
}
M_SHARE="$WORK/m-share" M_PROG="$WORK/m-program"
tiny=$(( MILLION * 32 ))
gen "$M_SHARE" "$MILLION" "$tiny" 7
cp -a "$M_SHARE" "$M_PROG"
ours="$(timed "$BIN/bench_share" "$M_SHARE" "$M_PROG" "${MASK_ARGS[@]}")"
anchor="$(timed rsync -a --dry-run "$M_SHARE/" "$M_PROG/")"
million_row "nothing to do" "$ours" '`rsync -a --dry-run`' "$anchor"
"$BIN/bench_compare" "$M_PROG" "${MASK_ARGS[@]}" >/dev/null # writes the CRC32 cache
ours="$(timed "$BIN/bench_compare" "$M_PROG" "${MASK_ARGS[@]}")"
anchor="$(timed find "$M_PROG" -type f -printf '%s %T@ %C@\n')"
million_row "compare request, CRC32 cache" "$ours" 'stat walk (`find -printf`)' "$anchor"
rm -rf "$M_PROG"
# Every file differs from the share's (another seed): content, size, time.
gen "$M_PROG" "$MILLION" "$tiny" 8 && sync
ours="$(timed "$BIN/bench_share" "$M_SHARE" "$M_PROG" "${MASK_ARGS[@]}")"
diff -r "$M_SHARE" "$M_PROG" >/dev/null || { echo "bench: the million-file share update left a different tree" >&2; exit 1; }
rm -rf "$M_PROG" && sync
anchor="$(timed sh -c "cp -a $M_SHARE $M_PROG && sync -f $M_PROG")"
million_row "full share update" "$ours" '`cp -a` + `sync`' "$anchor"
rm -rf "$M_PROG"
gen "$M_PROG" "$MILLION" "$tiny" 8 && sync
anchor="$(timed rsync -a --whole-file "$M_SHARE/" "$M_PROG/")"
million_row "full share update" "$ours" '`rsync -a --whole-file` over the old tree' "$anchor"
rm -rf "$M_PROG" "$M_SHARE"
fi

fi

if want flat; then
# --- New files in one folder ----------------------------------------------
# Every file new, all of them in one folder (1 KB each), into an empty
# program folder: the share engine and the server engine at each step.
say "new files in one folder: share update and server update at ${GROWTH[*]} files"
FLAT_ROWS=()
prev_share="" prev_server="" prev_n=""
for n in "${GROWTH[@]}"; do
  share="$WORK/flat$n"
  gen "$share" "$n" "$(( n * 1000 ))" 6 0 "$n"
  "$BIN/bench_server" describe "$share" "${MASK_ARGS[@]}"
  start_server "$share" "$WORK/flat$n.port"
  bench_case "flat$n" "$SLOW_ROUNDS" \
    --prepare "sh -c 'rm -rf $WORK/flat-installed && mkdir $WORK/flat-installed'" \
    "$BIN/bench_share $share $WORK/flat-installed $MASKS" \
    --prepare "sh -c 'rm -rf $WORK/flat-installed && mkdir $WORK/flat-installed'" \
    "$BIN/bench_server run $SERVER_URL $WORK/flat-installed $MASKS"
  diff -r --exclude=.clientupdate.xml --exclude=servintf.dll --exclude=_SERVINTF.DLL "$share" "$WORK/flat-installed" >/dev/null \
    || { echo "bench: the server update left a different tree" >&2; exit 1; }
  read -r s _ _ <<<"$(stat_of "flat$n" 0)"
  read -r v _ _ <<<"$(stat_of "flat$n" 1)"
  FLAT_ROWS+=("$(awk -v n="$n" -v s="$s" -v v="$v" -v n0="$prev_n" -v s0="$prev_share" -v v0="$prev_server" 'BEGIN {
      if (n0 == "") printf "| %d | %.3f | %.1f | — | %.3f | %.1f | — | %.2f |", n, s, s / n * 1e6, v, v / n * 1e6, v / s
      else printf "| %d | %.3f | %.1f | %.2f | %.3f | %.1f | %.2f | %.2f |", n, s, s / n * 1e6, (s / s0) / (n / n0), v, v / n * 1e6, (v / v0) / (n / n0), v / s }')")
  prev_n="$n" prev_share="$s" prev_server="$v"
  kill "${SERVERS[-1]}" 2>/dev/null || true
  rm -rf "$share" "$WORK/flat-installed"
done

fi

if want import; then
# --- Settings import ------------------------------------------------------
# A million values in one file; the anchor is SQLite's own shell putting the
# same rows into a table of the same shape in one transaction.
say "settings import: 1,000,000 values with updater-reg import vs sqlite3 inserting the same rows"
awk 'BEGIN { print "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Bench\\Values]"
             for (i = 0; i < 1000000; i++) printf "\"Value%d\"=dword:%08x\n", i, i }' > "$WORK/million.reg"
awk 'BEGIN { print "CREATE TABLE \"values\"(key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB, PRIMARY KEY(key, name));"
             print "BEGIN;"; for (i = 0; i < 1000000; i++) printf "INSERT INTO \"values\" VALUES(3, '"'"'Value%d'"'"', 4, %d);\n", i, i; print "COMMIT;" }' > "$WORK/million.sql"
bench_case import "$SLOW_ROUNDS" \
  --prepare "rm -rf $WORK/import" \
  "env PELMAR_REGISTRY_DIR=$WORK/import $BUILD/tools/regtool/updater-reg import $WORK/million.reg" \
  --prepare "rm -f $WORK/million.db" \
  "sh -c 'sqlite3 $WORK/million.db < $WORK/million.sql'"
row "settings import (1,000,000 values)" import 0 1 '`sqlite3` inserting the same rows' '≤ 1.5'

fi

if want program; then
# --- The program itself -------------------------------------------------------
# The updater binary, started as the client starts it (/UPDATEMODE) on the
# offscreen platform (so unattended, as from cron), from a program folder of
# its own, beside the driver doing the same work on the same folder: the
# nothing-to-do server run (`bench_server run`) and share run (`bench_share`).
# The server names the share for the share run, as a server may: a second
# reference server whose description says kind 1 and the folder.
if (( QUICK )); then PROGRAM_STEPS=(1000 10000); else PROGRAM_STEPS=(10000 100000); fi
PROGRAM_NOTES=()
say "the program: nothing-to-do server and share runs at ${PROGRAM_STEPS[*]} files, beside the drivers"
for n in "${PROGRAM_STEPS[@]}"; do
  share="$WORK/p$n"
  gen "$share" "$n" "$(( n * 1000 ))" 5
  "$BIN/bench_server" describe "$share" "${MASK_ARGS[@]}"
  start_server "$share" "$WORK/p$n.port"
  SERVER_RUN_URL="$SERVER_URL" SERVER_RUN_PID="${SERVERS[-1]}"
  mkdir -p "$WORK/p$n-desc"
  sed "s|^<CLIENTUPDATE |<CLIENTUPDATE client_update_type_default=\"1\" client_share_folder=\"$share\" |" \
    "$share/.clientupdate.xml" > "$WORK/p$n-desc/.clientupdate.xml"
  start_server "$WORK/p$n-desc" "$WORK/p$n-desc.port"
  SHARE_RUN_URL="$SERVER_URL"
  for kind in server share; do
    folder="$WORK/p$n-$kind"
    cp -a "$share" "$folder"
    cp "$BUILD/updater/updater" "$folder/updater"
    url="$SERVER_RUN_URL"; [[ "$kind" == share ]] && url="$SHARE_RUN_URL"
    printf '[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=%s\r\n' "$url" > "$folder/Tarvo2Clnt.ini"
    # One run first: it must end well and change nothing.
    QT_QPA_PLATFORM=offscreen "$folder/updater" /UPDATEMODE 2>/dev/null \
      || { echo "bench: the program's $kind run at $n files ended with $?" >&2; exit 1; }
    tail -n 1 "$XDG_DATA_HOME/ClientUpdater/ClientLog/TarvoBoot.log" | grep -q "^.\{20\}Result: 0 ok: copied 0, deleted 0," \
      || { echo "bench: the program's $kind run at $n files changed files" >&2; exit 1; }
  done
  # The CRC32 cache trusts no file changed less than 3 s before it was read:
  # the copies age first and one more run records them, so that every timed
  # round finds the cache warm, as on a desktop.
  sleep 4
  QT_QPA_PLATFORM=offscreen "$WORK/p$n-server/updater" /UPDATEMODE 2>/dev/null \
    || { echo "bench: the program's server run at $n files ended with $?" >&2; exit 1; }
  rounds="$ROUNDS"; (( n >= 100000 )) && rounds="$SLOW_ROUNDS"
  # The server's own part of a server run (the compare of the files, on its
  # side): its CPU time over the case, per run of the two commands that ask it.
  server_ticks_before="$(awk '{ print $14 + $15 }' "/proc/$SERVER_RUN_PID/stat")"
  QT_QPA_PLATFORM=offscreen bench_case "program$n" "$rounds" \
    "$WORK/p$n-server/updater /UPDATEMODE" \
    "$BIN/bench_server run $SERVER_RUN_URL $WORK/p$n-server $MASKS" \
    "$WORK/p$n-share/updater /UPDATEMODE" \
    "$BIN/bench_share $share $WORK/p$n-share $MASKS" \
    "find $WORK/p$n-server -type f -printf '%s %T@ %C@\\n'"
  server_ticks="$(( $(awk '{ print $14 + $15 }' "/proc/$SERVER_RUN_PID/stat") - server_ticks_before ))"
  label="$(sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$n")"
  PROGRAM_NOTES+=("$(awk -v t="$server_ticks" -v hz="$(getconf CLK_TCK)" -v runs="$(( 2 * (WARMUP + rounds) ))" -v l="$label" \
      'BEGIN { printf "%.3f s at %s files", t / hz / runs, l }')")
  row "the program, nothing-to-do server run ($label files)" "program$n" 0 1 '`bench_server run` (driver)' '≈ 1'
  row "the program, nothing-to-do server run ($label files)" "program$n" 0 4 'stat walk (`find -printf`)' '≤ 3'
  row "the program, nothing-to-do share run ($label files)" "program$n" 2 3 '`bench_share` (driver)' '≈ 1'
  kill "${SERVERS[-1]}" "${SERVERS[-2]}" 2>/dev/null || true
  rm -rf "$share" "$WORK/p$n-desc" "$WORK/p$n-server" "$WORK/p$n-share"
done

fi

# --- Table ------------------------------------------------------------------
{
  echo
  echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr)."
  echo "Command: ./dev bench$( (( QUICK )) && echo ' --quick'). Seconds: median (fastest–slowest) of $ROUNDS rounds, $SLOW_ROUNDS for the slow cases."
  echo
  echo "| case | ours, s | anchor | anchor, s | ours ÷ anchor | goal |"
  echo "|---|---|---|---|---|---|"
  printf '%s\n' "${ROWS[@]}"
  if want server; then
  echo
  echo "Peak resident size of the server update run: $(( PEAK_BIG / 1024 )) MiB with the 200 MB file, $(( PEAK_SMALL / 1024 )) MiB without it (goal: ≤ 64 MiB whatever the file size)."
  echo
  echo "Resumed download: after a run killed at 95% of the 200 MB file, the next run took $RESUMED_S s and received $(( RESUMED_CHARS / 1000000 )) MB of \"get_file\" answers, against $(( FULL_CHARS / 1000000 )) MB for the whole download (median $(jq -r '.results[0].median' "$WORK/server.json" | awk '{ printf "%.3f", $1 }') s)."
  fi
  if want growth; then
  echo
  echo "Growth (time per file; \"÷ linear\" is the growth of the time from the step before divided by the growth of the files: 1.00 is proportional, more than 1 worse):"
  echo
  echo "| files | nothing to do, s | µs/file | ÷ linear | compare request, s | µs/file | ÷ linear |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s\n' "${GROWTH_ROWS[@]}"
  fi
  if want program; then
  echo
  echo "The reference server's CPU time per nothing-to-do server run (its side of \"compare_files\"), within the program's and the driver's time above: $(IFS=';'; echo "${PROGRAM_NOTES[*]}" | sed 's/;/, /g')."
  fi
  if want million; then
  echo
  echo "A million files ($MILLION files of 16–48 bytes, one run each; peak resident size of the process, \"÷\" the time ratio):"
  echo
  echo "| case | ours, s | µs/file | peak, MB | bytes/file | anchor | anchor, s | anchor peak, MB | ours ÷ anchor |"
  echo "|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${MILLION_ROWS[@]}"
  fi
  if want flat; then
  echo
  echo "New files in one folder, into an empty program folder (goal: linear, the server engine within 1.5× the share engine):"
  echo
  echo "| files | share update, s | µs/file | ÷ linear | server update, s | µs/file | ÷ linear | server ÷ share |"
  echo "|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${FLAT_ROWS[@]}"
  fi
} | tee "$WORK/table.md"
