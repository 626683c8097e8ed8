#!/usr/bin/env bash
# tools/fleet.sh BUILD_DIR [N]: N desktops update at once from the reference
# server over slow, lossy links. Each desktop is a network namespace of its
# own, with its own client folder and home; each is linked to the server's
# namespace through two vde switches (one per namespace, each on a tap device)
# and a wirefilter between them that delays and jitters every packet (this
# kernel has no netem); nftables in the desktop's namespace drops a share of
# its packets. Prints one line per figure, and exits 0 when every folder ends
# exactly as the reference and every client was restarted, 1 when not, 77
# when not root or a tool is missing.
#
# FLEET_DELAY (ms each way, default 50), FLEET_JITTER (ms each way, 10),
# FLEET_LOSS (percent, 1), FLEET_FILES (files of the update, 12),
# FLEET_KB (size of each, 200) shape the round. FLEET_OUTAGE=S cuts every
# link for S seconds once a third of the update is sent, then runs every
# desktop again; FLEET_STALL=S gives desktop 1 Timeout=S and stalls its link
# for S + 10 seconds once a third of its update is sent (its run must end
# rolled back within 1.5 S: no second wait of Timeout), then runs every
# desktop again. FLEET_TIMEOUT=S gives every desktop Timeout=S (an outage
# longer than that rolls the first runs back). FLEET_RESTORE=1 runs every
# desktop three times more after the update, the last time with its client
# folder restored from a copy of itself (cp -a: the same bytes and times,
# new inodes and change times, as a restored backup or snapshot has).
# FLEET_CURL=0 leaves out the curl anchor. FLEET_KEEP=1 keeps the run's
# folder (logs, folders, the server's account of every request) for a look.
set -euo pipefail
BUILD="$(cd "${1:?usage: fleet.sh BUILD_DIR [N]}" && pwd)"
N="${2:-4}"
DELAY="${FLEET_DELAY:-50}" JITTER="${FLEET_JITTER:-10}" LOSS="${FLEET_LOSS:-1}"
FILES="${FLEET_FILES:-12}" KB="${FLEET_KB:-200}"
OUTAGE="${FLEET_OUTAGE:-0}" STALL="${FLEET_STALL:-0}" CURL_ANCHOR="${FLEET_CURL:-1}"
RESTORE="${FLEET_RESTORE:-0}"

skip() { echo "fleet: skipped: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "needs root (network namespaces)"
for tool in ip vde_switch wirefilter nft timeout; do
  command -v "$tool" > /dev/null || skip "$tool is not installed"
done
[[ -c /dev/net/tun ]] || skip "no /dev/net/tun"
(( N >= 1 && N <= 200 )) || { echo "fleet: N must be 1..200" >&2; exit 2; }

# Names unique to this run; every one of them goes at the end.
RUN="fl$$"
WORK="$(mktemp -d "/tmp/fleet.$$.XXXXXX")"
SRV="${RUN}s"
PIDS=()
NETNS=()
cleanup() {
  local pid ns f all=("${PIDS[@]}")
  for f in "$WORK"/net/*.pid; do [[ -s "$f" ]] && all+=("$(cat "$f")"); done
  # Whatever still runs inside the run's own namespaces (an updater cut short).
  for ns in "${NETNS[@]}"; do all+=($(ip netns pids "$ns" 2> /dev/null)); done
  for pid in "${all[@]}"; do kill "$pid" 2> /dev/null || true; done
  # Gone before their folder and namespaces go.
  for pid in "${all[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2> /dev/null || true
  done
  for ns in "${NETNS[@]}"; do ip netns del "$ns" 2> /dev/null || true; done
  [[ -n "${FLEET_KEEP:-}" ]] && echo "fleet: kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
mkdir -p "$WORK/net" "$WORK/reference"

# A poll on the effect itself, bounded.
wait_for() { # tries command...
  local tries="$1"; shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}

client_script() { # version
  printf '#!/bin/sh\necho "client %s started with: $*" >> "$(dirname "$0")/client-started.log"\n' "$1"
}
client_script 2 > "$WORK/reference/MainController.exe"
chmod +x "$WORK/reference/MainController.exe"
for i in $(seq "$FILES"); do head -c "$((KB * 1024))" /dev/urandom > "$WORK/reference/Part$i.ocx"; done
UPDATE_BYTES="$(cat "$WORK"/reference/* | wc -c)"
# The client's files; the updater's companions (staged copies, which a failed
# run keeps for the next, and moved-aside files) apart.
snapshot() { (cd "$1" && find . -type f ! -name updater ! -name client-started.log ! -name Tarvo2Clnt.ini ! -name '*.~new' ! -name '*.~del' -exec md5sum {} + | sed 's|  \./| |' | sort -k2); }
snapshot "$WORK/reference" > "$WORK/reference.txt"

ip netns add "$SRV"; NETNS+=("$SRV")
ip -n "$SRV" link set lo up

# Desktop i: 10.99.i.2, the server on its side 10.99.i.1.
for i in $(seq "$N"); do
  ns="${RUN}d$i"
  ip netns add "$ns"; NETNS+=("$ns")
  ip -n "$ns" link set lo up
  ip netns exec "$SRV" vde_switch -d -s "$WORK/net/s$i.ctl" -t "t$i" -p "$WORK/net/s$i.pid"
  ip netns exec "$ns" vde_switch -d -s "$WORK/net/d$i.ctl" -t t0 -p "$WORK/net/d$i.pid"
  wirefilter --daemon -p "$WORK/net/w$i.pid" -v "$WORK/net/s$i.ctl:$WORK/net/d$i.ctl" -d "$DELAY+$JITTER"
  ip -n "$SRV" addr add "10.99.$i.1/24" dev "t$i"; ip -n "$SRV" link set "t$i" up
  ip -n "$ns" addr add "10.99.$i.2/24" dev t0; ip -n "$ns" link set t0 up
  ip netns exec "$ns" nft -f - <<NFT
table inet $RUN {
  chain in { type filter hook input priority 0; iifname "t0" numgen random mod 1000 < $((LOSS * 10)) drop; }
  chain out { type filter hook output priority 0; oifname "t0" numgen random mod 1000 < $((LOSS * 10)) drop; }
}
NFT
done

# The reference server, on every address of its namespace.
# The user's session carries the recorded requests of the curl anchor.
ACCOUNT="$WORK/account.tsv"
ip netns exec "$SRV" "$BUILD/tools/refserver/refserver" --port 0 --bind 0.0.0.0 \
  --root "$WORK/reference" --user fleet:fleet --account "$ACCOUNT" < /dev/null > "$WORK/refserver.port" 2> "$WORK/refserver.log" &
PIDS+=($!)
SERVER_PID=$!
wait_for 100 test -s "$WORK/refserver.port" || { echo "fleet: the reference server did not start" >&2; exit 1; }
PORT="$(head -1 "$WORK/refserver.port")"
reaches() { ip netns exec "${RUN}d$1" timeout 5 bash -c "exec 3<> /dev/tcp/10.99.$1.1/$PORT"; }
for i in $(seq "$N"); do
  wait_for 100 reaches "$i" || { echo "fleet: the link of desktop $i does not carry" >&2; exit 1; }
done
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

tx_bytes() { # [desktop...]: the bytes the server's namespace sent on their links (all by default)
  local sum=0 i desks=("$@")
  [[ ${#desks[@]} -gt 0 ]] || desks=($(seq "$N"))
  for i in "${desks[@]}"; do sum=$((sum + $(ip netns exec "$SRV" cat "/sys/class/net/t$i/statistics/tx_bytes"))); done
  echo "$sum"
}

# A home of its own for a program run as desktop i.
home_env() { # folder
  echo HOME="$1" XDG_CACHE_HOME="$1/cache" XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" \
    XDG_RUNTIME_DIR="$1/runtime" TMPDIR="$1/tmp" UPDATER_STATE_DIR="$1/state"
}
make_home() { mkdir -p "$1/data" "$1/config" "$1/runtime" "$1/tmp"; chmod 700 "$1/runtime"; }

# curl: the "get_file" requests of one real run, recorded on the server's own
# loopback under a session that stays open, sent again by every desktop at
# once over one connection each, over the same links.
curl_figure="left out"
if [[ $CURL_ANCHOR != 0 ]]; then
  curl_figure="curl or bench_server not there"
  if command -v curl > /dev/null && [[ -x "$BUILD/bench/bench_server" ]]; then
    make_home "$WORK/recorder"
    mkdir -p "$WORK/recorder/client"
    env -u PELMAR_REGISTRY_DIR $(home_env "$WORK/recorder") ip netns exec "$SRV" timeout 300 \
      "$BUILD/bench/bench_server" record "http://127.0.0.1:$PORT/" fleet fleet "$WORK/recorder/client" \
      "$WORK/recorded" MAINCONTROLLER.EXE '*.OCX' > "$WORK/recorder/out" 2>&1 \
      || { cat "$WORK/recorder/out" >&2; echo "fleet: the recording run failed" >&2; exit 1; }
    CURLS=()
    start=$(now)
    for i in $(seq "$N"); do
      sed "s|http://127.0.0.1:$PORT/|http://10.99.$i.1:$PORT/|" "$WORK/recorded/curl.cfg" > "$WORK/recorded/curl$i.cfg"
      (ip netns exec "${RUN}d$i" timeout 300 curl -s -K "$WORK/recorded/curl$i.cfg" > "$WORK/recorded/sizes$i") &
      CURLS+=($!)
    done
    failed=""; for job in "${CURLS[@]}"; do wait "$job" || failed=" (a curl failed)"; done
    curl_figure="$(since "$start") s$failed"
    # Each desktop got the answers, not error pages.
    for i in $(seq "$N"); do
      got=$(awk '{ s += $1 } END { print s + 0 }' "$WORK/recorded/sizes$i")
      (( got * 10 > UPDATE_BYTES * 9 )) || { curl_figure+=" (desktop $i got $got bytes)"; bad_curl=1; }
    done
    curl_figure+=", $(grep -c '^url' "$WORK/recorded/curl.cfg") requests each"
  fi
fi

# The fleet: every desktop's updater at once, unattended.
for i in $(seq "$N"); do
  d="$WORK/desk$i"
  mkdir -p "$d/client"; make_home "$d/home"
  client_script 1 > "$d/client/MainController.exe"; chmod +x "$d/client/MainController.exe"
  head -c 1000 /dev/urandom > "$d/client/Part1.ocx"
  printf 'retired\n' > "$d/client/Legacy.ocx"
  cp "$BUILD/updater/updater" "$d/client/updater"
  timeout=""; [[ -n "${FLEET_TIMEOUT:-}" ]] && timeout="Timeout=$FLEET_TIMEOUT\r\n"
  [[ $STALL -gt 0 && $i -eq 1 ]] && timeout="Timeout=$STALL\r\n"
  printf "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=http://10.99.%s.1:%s/\r\n$timeout" "$i" "$PORT" > "$d/client/Tarvo2Clnt.ini"
  snapshot "$d/client" > "$d/before.txt"
done

# Every packet of the desktops' links dropped, without a reset.
cut_links() { # desktop...
  local i
  for i in "$@"; do
    ip netns exec "${RUN}d$i" nft -f - <<NFT
table inet ${RUN}cut {
  chain in { type filter hook input priority -10; iifname "t0" drop; }
  chain out { type filter hook output priority -10; oifname "t0" drop; }
}
NFT
  done
}
mend_links() { local i; for i in "$@"; do ip netns exec "${RUN}d$i" nft delete table inet "${RUN}cut"; done; }

# One round: every updater at once; the cut, when asked for, once the server
# has sent the desktops to be cut a third of their update. Sets round_time,
# round_sent and round_account (the server's account of the round).
run_round() { # round
  local i d tx_before start cut_at="" cut_desks=() cut_bytes
  (( OUTAGE > 0 && $1 == 1 )) && cut_desks=($(seq "$N"))
  (( STALL > 0 && $1 == 1 )) && cut_desks=(1)
  cut_bytes=$(( ${#cut_desks[@]} * UPDATE_BYTES / 3 ))
  tx_before=$(tx_bytes)
  local cut_before; cut_before=$(tx_bytes "${cut_desks[@]}")
  round_account_from=$(wc -l < "$ACCOUNT")
  start=$(now)
  for i in $(seq "$N"); do
    d="$WORK/desk$i"
    rm -f "$d/code"
    (set +e; cd "$d/client" && env -u PELMAR_REGISTRY_DIR $(home_env "$d/home") \
       QT_QPA_PLATFORM=offscreen UPDATER_UNATTENDED=1 \
       ip netns exec "${RUN}d$i" timeout 600 ./updater /UPDATEMODE /PREFIX:FLEET > "$d/stdout" 2> "$d/stderr$1"
     echo "$? $(now)" > "$d/code") &
  done
  if [[ ${#cut_desks[@]} -gt 0 ]]; then
    wait_for 3000 eval '(( $(tx_bytes "${cut_desks[@]}") - cut_before > cut_bytes ))' || true
    cut_links "${cut_desks[@]}"
    cut_at=$(now)
    local hold=$OUTAGE
    (( STALL > 0 )) && hold=$((STALL + 10))
    echo "fleet: round $1: links of ${#cut_desks[@]} desktop(s) cut $(since "$start") s after the start, for $hold s"
    if (( STALL > 0 )); then
      # Until desktop 1 gives up, within the hold.
      if wait_for $((hold * 10)) test -s "$WORK/desk1/code"; then
        local took; took=$(awk -v a="$cut_at" -v b="$(cut -d' ' -f2 "$WORK/desk1/code")" 'BEGIN { printf "%.1f", b - a }')
        echo "fleet: round $1: desktop 1 ended $took s after its link stalled (Timeout=$STALL), exit $(cut -d' ' -f1 "$WORK/desk1/code")"
        # The failed request ends the run: nothing more waits on the dead link.
        if awk -v t="$took" -v s="$STALL" 'BEGIN { exit !(t >= 1.5 * s) }'; then
          echo "fleet: round $1: desktop 1 took 1.5 times Timeout or more"; bad=$((bad + 1))
        fi
      else
        echo "fleet: round $1: desktop 1 still waits $hold s after its link stalled (Timeout=$STALL)"; bad=$((bad + 1))
      fi
    else
      wait_for $((hold * 10)) false || true # the outage itself
    fi
    mend_links "${cut_desks[@]}"
  fi
  for i in $(seq "$N"); do wait_for 6000 test -s "$WORK/desk$i/code" || true; done
  round_time=$(since "$start")
  if (( STALL > 0 && $1 == 1 && N > 1 )); then
    echo "fleet: round $1: the other desktops ended at most $(for i in $(seq 2 "$N"); do cut -d' ' -f2 "$WORK/desk$i/code"; done \
      | awk -v a="$start" '{ if ($1 - a > m) m = $1 - a } END { printf "%.1f", m }') s after the start"
  fi
  round_sent=$(( $(tx_bytes) - tx_before ))
  round_account="$WORK/account$1.tsv"
  tail -n "+$((round_account_from + 1))" "$ACCOUNT" > "$round_account"
}

# What the server's account says of a round's requests (lines of the
# desktops' addresses only): payload against framing, requests per desktop,
# "get_file" requests asked again for the same file and offset.
account_figures() { # account-file... (the last one is the round's)
  awk -F '\t' -v update="$((N * UPDATE_BYTES))" -v n="$N" -v last="${@: -1}" '
    $1 !~ /^10\.99\./ { next }
    FILENAME == last { answers += $5; requests++; per[$1]++; if ($3 == "get_file") { payload += $5; gets++ } }
    $3 == "get_file" { if (seen[$1 FS $6]++) { again++; if (FILENAME == last) again_here++ } }
    END {
      max = 0; for (p in per) if (per[p] > max) max = per[p]
      printf "get_file answers %d bytes (%.3f times the update), all answers %d bytes; %d requests (%.1f a desktop, at most %d), %d get_file, %d asked again for the same offset (%d counting earlier rounds)",
        payload, payload / update, answers, requests, requests / n, max, gets, again_here, again
    }' "$@"
}

# What a desktop's folder holds after a round: "new" (exact, exit 0, client 2
# started), "old" (as before, exit 3, client 1 started) or what is wrong.
outcome() { # desktop
  local d="$WORK/desk$1" code staged
  code="$(cut -d' ' -f1 "$d/code" 2> /dev/null || echo none)"
  staged="$(cd "$d/client" && find . -name '*.~new' -o -name '*.~del' | wc -l)"
  if [[ "$code" == 0 ]] && cmp -s <(snapshot "$d/client") "$WORK/reference.txt" \
     && wait_for 50 grep -q "^client 2 started" "$d/client/client-started.log"; then
    local partial; partial="$(find "$d/home" -name '*.part' | wc -l)"
    if [[ $staged -ne 0 ]]; then echo "new, but $staged companions left"
    elif [[ $partial -ne 0 ]]; then echo "new, but $partial partial downloads left"
    else echo new; fi
  elif [[ "$code" == 3 ]] && cmp -s <(snapshot "$d/client") "$d/before.txt" \
       && wait_for 50 grep -q "^client 1 started" "$d/client/client-started.log"; then echo "old"
  else echo "exit $code, folder neither old nor new"
  fi
}

report_round() { # round accept...
  local round="$1" i o; shift
  local -A seen=()
  for i in $(seq "$N"); do
    o="$(outcome "$i")"
    seen[$o]=$(( ${seen[$o]:-0} + 1 ))
    if [[ " $* " != *" $o "* ]]; then
      bad=$((bad + 1))
      echo "fleet: round $round: desktop $i: $o"; grep -i "ошибка\|error\|rollback\|откат" "$WORK/desk$i/stderr$round" | head -3 | sed 's/^/  /'
    fi
  done
  for o in "${!seen[@]}"; do echo "fleet: round $round: ${seen[$o]} desktop(s) $o"; done
  echo "fleet: round $round: updaters $round_time s; the server sent $round_sent bytes for $((N * UPDATE_BYTES)) bytes of update ($(awk -v a="$round_sent" -v b="$((N * UPDATE_BYTES))" 'BEGIN { printf "%.2f", a / b }') times)"
  echo "fleet: round $round: the server's account: $(account_figures "$WORK"/account[1-$round].tsv)"
  # A whole update of random files cannot take fewer bytes than the files:
  # an account that says so counts wrong.
  if (( round == 1 && OUTAGE == 0 && STALL == 0 )); then
    local payload; payload=$(awk -F '\t' '$1 ~ /^10\.99\./ && $3 == "get_file" { s += $5 } END { print s + 0 }' "$WORK/account1.tsv")
    (( payload * 100 >= N * UPDATE_BYTES * 99 )) || { echo "fleet: the server's account has $payload bytes of get_file answers"; bad=$((bad + 1)); }
  fi
}

bad=0
echo "fleet: $N desktops, round trip $((2 * DELAY)) ms +- $((2 * JITTER)) ms, loss $LOSS% each way; update $FILES+1 files, $UPDATE_BYTES bytes"
echo "fleet: curl (the recorded get_file requests, same links, all desktops at once) $curl_figure"
[[ -z "${bad_curl:-}" ]] || bad=$((bad + 1))
run_round 1
if (( OUTAGE == 0 && STALL == 0 )); then
  report_round 1 new
  if (( RESTORE > 0 )); then
    # Nothing to do three times: the cache learns the new files (written
    # more than its trust margin of 3 s before), is used as left, and meets
    # the folder restored from its copy.
    sleep 4
    for r in 2 3 4; do
      for i in $(seq "$N"); do
        c="$WORK/desk$i/client"
        rm -f "$c/client-started.log"
        (( r == 4 )) && { cp -a "$c" "$c.restored" && rm -rf "$c" && mv "$c.restored" "$c"; }
      done
      (( r == 4 )) && echo "fleet: round 4: every client folder restored from a copy of itself"
      run_round $r
      report_round $r new
      echo "fleet: round $r: $(cat "$WORK"/desk*/stderr$r | grep -o 'CRC32 cache: [0-9]* of [0-9]* files trusted' \
        | awk '{ t += $3; n += $5 } END { printf "CRC32 cache: %d of %d files trusted, %d read again", t, n, n - t }'); compare_files request bytes $(awk -F '\t' '$3 == "compare_files" { s += $4 } END { print s + 0 }' "$WORK/account$r.tsv")"
    done
  fi
else
  # Cut off: each run ends new (carried through) or old (rolled back); the
  # next one finishes, resuming what was downloaded.
  report_round 1 new old
  if (( STALL > 0 )) && [[ "$(outcome 1)" != old ]]; then
    echo "fleet: round 1: desktop 1 was not cut off in the middle of its update: $(outcome 1)"; bad=$((bad + 1))
  fi
  sent1=$round_sent
  for i in $(seq "$N"); do rm -f "$WORK/desk$i/client/client-started.log"; done
  run_round 2
  report_round 2 new
  total=$((sent1 + round_sent))
  echo "fleet: both rounds: the server sent $total bytes for $((N * UPDATE_BYTES)) bytes of update ($(awk -v a="$total" -v b="$((N * UPDATE_BYTES))" 'BEGIN { printf "%.2f", a / b }') times)"
  cat "$WORK/account1.tsv" "$WORK/account2.tsv" > "$WORK/account12.tsv"
  echo "fleet: both rounds: the server's account: $(account_figures "$WORK/account12.tsv")"
fi
echo "fleet: reference server resident $(awk '/VmRSS/ { print int($2 / 1024) " MB" }' "/proc/$SERVER_PID/status")"
[[ $bad -eq 0 ]]
