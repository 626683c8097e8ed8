#!/usr/bin/env bash
# The main job, end to end: the reference server serves a newer client; an
# old client starts the updater and exits; the updater waits for it, brings
# the client folder up to date from the server and starts the client again.
# Over HTTP by default; with --corba over CORBA, through the server interface
# library in the client folder. The result comes first, as one line; the
# details (server, changed files, restarted client, log) follow it.
set -euo pipefail
BUILD="$1"
shift
TRANSPORT=http
for arg in "$@"; do
  case "$arg" in
    --corba) TRANSPORT=corba ;;
    *) echo "demo: unknown option $arg (known: --corba)" >&2; exit 2 ;;
  esac
done
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEMO="${DEMO_DIR:-$ROOT/build/demo}"

rm -rf "$DEMO"
# Everything the updater keeps for its user and its folder stays in the demo's
# tree: log, journal, settings, CRC32 cache, partial downloads, locks, state.
mkdir -p "$DEMO/reference" "$DEMO/client" "$DEMO/home/data" "$DEMO/home/config" "$DEMO/home/cache" \
  "$DEMO/home/runtime" "$DEMO/home/state"
chmod 700 "$DEMO/home/runtime"
export XDG_DATA_HOME="$DEMO/home/data" XDG_CONFIG_HOME="$DEMO/home/config" XDG_CACHE_HOME="$DEMO/home/cache" \
  XDG_RUNTIME_DIR="$DEMO/home/runtime" UPDATER_STATE_DIR="$DEMO/home/state"
unset PELMAR_REGISTRY_DIR

client_script() { # version
  cat <<SCRIPT
#!/bin/sh
# Demo client, version $1: records how it was started.
echo "client $1 started with: \$*" >> "\$(dirname "\$0")/client-started.log"
SCRIPT
}

# The reference copy on the server: version 2 of the client.
client_script 2 > "$DEMO/reference/MainController.exe"
printf 'grid control, version 2\n' > "$DEMO/reference/Grid.ocx"
head -c 350000 /dev/urandom > "$DEMO/reference/Charts.ocx"   # several chunks
printf 'reports package\n' > "$DEMO/reference/Reports.bpl"
printf '@echo off\r\n' > "$DEMO/reference/KillCache.bat"

# The installed client: version 1, one control unchanged, one gone from the server.
client_script 1 > "$DEMO/client/MainController.exe"
printf 'grid control, version 1\n' > "$DEMO/client/Grid.ocx"
cp "$DEMO/reference/Reports.bpl" "$DEMO/client/Reports.bpl"
touch -r "$DEMO/reference/Reports.bpl" "$DEMO/client/Reports.bpl"
printf 'retired control\n' > "$DEMO/client/Legacy.ocx"
chmod +x "$DEMO/reference/MainController.exe" "$DEMO/client/MainController.exe"
cp "$BUILD/updater/updater" "$DEMO/client/updater"
if [[ "$TRANSPORT" == corba ]]; then
  cp "$BUILD/servintf/ServIntf.dll" "$DEMO/client/servintf.dll"
  # The updater works from a copy of the library in the temporary folder.
  mkdir -p "$DEMO/home/tmp"
  export TMPDIR="$DEMO/home/tmp"
fi
snapshot() { (cd "${1:-$DEMO/client}" && find . -type f ! -name updater ! -name servintf.dll ! -name client-started.log ! -name Tarvo2Clnt.ini -exec md5sum {} + | sed 's|  \./| |' | sort -k2); }
snapshot > "$DEMO/before.txt"
snapshot "$DEMO/reference" > "$DEMO/reference.txt"
REPORT="$DEMO/report.txt"
: > "$REPORT"

PORT_FILE="$DEMO/refserver.port"
SERVER_ARGS=(--port 0 --root "$DEMO/reference")
PORT_LINES=1
if [[ "$TRANSPORT" == corba ]]; then SERVER_ARGS+=(--corba-port 0); PORT_LINES=2; fi
"$BUILD/tools/refserver/refserver" "${SERVER_ARGS[@]}" > "$PORT_FILE" 2> "$DEMO/refserver.log" &
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -s "$PORT_FILE" && "$(wc -l < "$PORT_FILE")" -ge $PORT_LINES ]] && break; sleep 0.1; done
PORT="$(head -1 "$PORT_FILE")"
if [[ "$TRANSPORT" == corba ]]; then
  CORBA_PORT="$(sed -n 2p "$PORT_FILE")"
  printf '[SERVER]\r\nServerMode=CORBA\r\n[CORBA]\r\nServer=127.0.0.1:%s\r\n' "$CORBA_PORT" > "$DEMO/client/Tarvo2Clnt.ini"
  echo "reference server on 127.0.0.1:$PORT (HTTP) and 127.0.0.1:$CORBA_PORT (CORBA) serving $DEMO/reference" >> "$REPORT"
  echo "the updater connects over CORBA through $DEMO/client/servintf.dll" >> "$REPORT"
else
  printf '[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=http://127.0.0.1:%s/\r\n' "$PORT" > "$DEMO/client/Tarvo2Clnt.ini"
  echo "reference server on 127.0.0.1:$PORT serving $DEMO/reference" >> "$REPORT"
fi

# The old client "exits" two seconds after starting the updater.
sleep 2 &
PARENT=$!
[[ -n "${DISPLAY:-}" ]] || export QT_QPA_PLATFORM=offscreen UPDATER_UNATTENDED=1
set +e
(cd "$DEMO/client" && ./updater /ROOTPROCESS:$PARENT /UPDATEMODE /PREFIX:DEMO) 2> "$DEMO/updater.stderr"
CODE=$?
set -e
for _ in $(seq 50); do [[ -s "$DEMO/client/client-started.log" ]] && break; sleep 0.1; done

snapshot > "$DEMO/after.txt"
{
  echo
  echo "updater exit code: $CODE"
  sed 's/^/  stderr: /' "$DEMO/updater.stderr"
  echo
  echo "what changed in $DEMO/client:"
  join -1 2 -2 2 -a 1 -a 2 -e - -o 0,1.1,2.1 "$DEMO/before.txt" "$DEMO/after.txt" | while read -r name old new; do
    if [[ "$old" == "-" ]]; then echo "  new       $name"
    elif [[ "$new" == "-" ]]; then echo "  deleted   $name"
    elif [[ "$old" != "$new" ]]; then echo "  replaced  $name"
    else echo "  unchanged $name"; fi
  done
  left="$(cd "$DEMO/client" && find . -name '*.~new' -o -name '*.~del')"
  [[ -z "$left" ]] || echo "  staged files left behind: $left"
  if [[ "$TRANSPORT" == corba ]]; then
    if [[ -e "$TMPDIR/servintf.dll.!!!" ]]; then echo "  library copy left behind: $TMPDIR/servintf.dll.!!!"
    else echo "  library copy servintf.dll.!!! removed from $TMPDIR"; fi
  fi
  echo
  echo "restarted client:"; sed 's/^/  /' "$DEMO/client/client-started.log" 2>/dev/null || echo "  (not started)"
  LOG="$XDG_DATA_HOME/ClientUpdater/ClientLog/TarvoBoot_DEMO.log"
  echo
  echo "log file: $LOG"
  sed 's/^/  /' "$LOG" 2>/dev/null || true
} >> "$REPORT"

# The result first: the client folder is the reference copy and the new client runs.
changed="$(awk 'NR==FNR { before[$2] = $1; next } !($2 in before) || before[$2] != $1 { n++ } END { print n + 0 }' "$DEMO/before.txt" "$DEMO/after.txt") new or replaced, $(join -1 2 -2 2 -v 1 -o 0 "$DEMO/before.txt" "$DEMO/after.txt" | wc -l) deleted"
if [[ "$CODE" -eq 0 ]] && cmp -s "$DEMO/after.txt" "$DEMO/reference.txt" && grep -q "^client 2 started" "$DEMO/client/client-started.log" 2>/dev/null; then
  echo "demo ($TRANSPORT): UPDATED - the client folder matches the server's copy ($changed), client 2 restarted, exit code 0"
else
  echo "demo ($TRANSPORT): FAILED - exit code $CODE; see the details below"
  [[ "$CODE" -ne 0 ]] || CODE=1
fi
echo
cat "$REPORT"
exit "$CODE"
