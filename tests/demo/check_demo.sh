#!/usr/bin/env bash
# ./dev demo's run, as a user would start it: it updates its client, and
# everything it writes stays in its own folder (no log, settings, CRC32
# cache or lock in the user's home).
# usage: check_demo.sh <build dir>
set -euo pipefail
build="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/updater-demo-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

rc=0
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY \
  HOME="$work/home" DEMO_DIR="$work/demo" "$root/tools/demo.sh" "$build" >"$work/out" 2>&1 || rc=$?
head -n 1 "$work/out"
[[ $rc -eq 0 ]] || { cat "$work/out" >&2; echo "demo: exit $rc" >&2; exit 1; }
grep -q '^demo (http): UPDATED' "$work/out" || { cat "$work/out" >&2; exit 1; }
left="$(cd "$work/home" && find . -mindepth 1)"
[[ -z "$left" ]] || { echo "demo: wrote into the user's home: $left" >&2; exit 1; }
compgen -G "$work/demo/home/cache/ClientUpdater/*.crc" >/dev/null || { echo "demo: no CRC32 cache in its own tree" >&2; exit 1; }
echo "demo: updated, nothing written outside $work/demo"
