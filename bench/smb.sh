#!/usr/bin/env bash
# bench/smb.sh <release build dir> [--quick]
#
# The full share update read over SMB: the share engine (bench_share, as in
# bench/run.sh's full share update) from a share that smbd serves in a
# network namespace and smbnetfs mounts (tools/smbshare.sh), against
# `cp -a --no-preserve=xattr` + `sync` from the same mount into an empty
# folder. Plain `cp -a` cannot be the anchor: it lists extended attributes,
# which makes smbnetfs fail every request for the next 3 s (see
# tools/smbshare.sh). Needs root (namespace, FUSE mount). Prints one table;
# nothing here fails on a time.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:?usage: bench/smb.sh <release build dir> [--quick]}" && pwd)"
QUICK=0
[[ "${2:-}" == "--quick" ]] && QUICK=1
BIN="$BUILD/bench"
for tool in hyperfine jq; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (./dev bench installs it)" >&2; exit 2; }
done
for exe in bench_gen bench_share; do
  [[ -x "$BIN/$exe" ]] || { echo "bench: $BIN/$exe is missing: build the release tree first" >&2; exit 2; }
done
if (( QUICK )); then
  ROUNDS=2 WARMUP=1 FILES=1000 BYTES=40000000
else
  ROUNDS=5 WARMUP=1 FILES=10000 BYTES=400000000
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/updater-bench-smb-XXXXXX")"
cleanup() {
  "$ROOT/tools/smbshare.sh" down "$WORK/smb" || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The driver's log, registry and journal stay here.
mkdir -p "$WORK/home/data" "$WORK/home/config" "$WORK/home/cache" "$WORK/home/runtime" "$WORK/home/registry"
chmod 700 "$WORK/home/runtime"
export XDG_DATA_HOME="$WORK/home/data" XDG_CONFIG_HOME="$WORK/home/config" XDG_CACHE_HOME="$WORK/home/cache"
export XDG_RUNTIME_DIR="$WORK/home/runtime" PELMAR_REGISTRY_DIR="$WORK/home/registry" UPDATER_STATE_DIR=""
MASKS="'*.dll' '*.bin' 'd*\\*.bin'"

set +e
MOUNTED="$("$ROOT/tools/smbshare.sh" up "$WORK/smb" $$)"
code=$?
set -e
if (( code == 77 )); then echo "bench: no SMB share here: ${MOUNTED#skip: }" >&2; exit 2; fi
(( code == 0 )) || { echo "bench: the SMB share did not come up" >&2; exit 1; }
SERVED="$WORK/smb/share"
echo "== generating $FILES files, $BYTES bytes, on the server's side" >&2
"$BIN/bench_gen" "$SERVED" "$FILES" "$BYTES" 1
"$BIN/bench_gen" "$WORK/old" "$FILES" "$BYTES" 2
# Until the mount lists them all (its client keeps what it saw for a second).
for _ in $(seq 100); do
  [[ "$(find "$MOUNTED" -type f | wc -l)" == "$(find "$SERVED" -type f | wc -l)" ]] && break
  sleep 0.1
done

echo "== full share update over SMB vs cp -a --no-preserve=xattr + sync from the same mount" >&2
hyperfine -N --style basic --warmup "$WARMUP" --runs "$ROUNDS" --export-json "$WORK/smb.json" \
  --prepare "sh -c 'rm -rf $WORK/updated && cp -al $WORK/old $WORK/updated && sync'" \
  "$BIN/bench_share $MOUNTED $WORK/updated $MASKS" \
  --prepare "sh -c 'rm -rf $WORK/copy && sync'" \
  "sh -c 'cp -a --no-preserve=xattr $MOUNTED $WORK/copy && sync -f $WORK/copy'" >&2
diff -r "$SERVED" "$WORK/updated" >/dev/null || { echo "bench: the share update left a different tree" >&2; exit 1; }
diff -r "$SERVED" "$WORK/copy" >/dev/null || { echo "bench: cp left a different tree" >&2; exit 1; }

stat_of() { jq -r ".results[$1] | \"\(.median) \(.min) \(.max)\"" "$WORK/smb.json"; }
read -r om omin omax <<<"$(stat_of 0)"
read -r am amin amax <<<"$(stat_of 1)"
{
  echo
  echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr); smbd $(smbd --version | awk '{ print $2 }'), smbnetfs $(dpkg-query -W -f='${Version}' smbnetfs 2>/dev/null)."
  echo "Command: ./dev smb --bench$( (( QUICK )) && echo ' --quick'). Seconds: median (fastest–slowest) of $ROUNDS rounds."
  echo
  echo "| case | ours, s | anchor | anchor, s | ours ÷ anchor | goal |"
  echo "|---|---|---|---|---|---|"
  awk -v f="$FILES" -v b="$BYTES" -v om="$om" -v omin="$omin" -v omax="$omax" -v am="$am" -v amin="$amin" -v amax="$amax" 'BEGIN {
    printf "| full share update over SMB (%d files, %d MB) | %.3f (%.3f–%.3f) | `cp -a --no-preserve=xattr` + `sync` | %.3f (%.3f–%.3f) | **%.2f** | ≤ 1.3 |\n",
      f, b / 1e6, om, omin, omax, am, amin, amax, om / am }'
} | tee "$WORK/table.md"
