#!/usr/bin/env bash
# A share served over SMB, as a desktop of a branch office reads it: smbd in a
# network namespace of its own (on that namespace's loopback address, so
# nothing outside it is reached), with the settings of a Windows file server
# (names without regard to case, no POSIX modes), mounted on this side through
# smbnetfs, the FUSE SMB client Debian ships (this kernel has no cifs).
#
#   smbshare.sh up DIR OWNER_PID   make DIR, serve DIR/share, mount it; prints the
#                                  mounted share folder. Exit 77 with the reason
#                                  when a part is missing (not root, no FUSE, no
#                                  smbd or smbnetfs). Everything goes when
#                                  OWNER_PID ends, also when it is killed.
#   smbshare.sh stop-server DIR    smbd ends (the file server went away)
#   smbshare.sh start-server DIR   smbd again, and the mount answers again
#   smbshare.sh lose-mount DIR     the FUSE client ends (the mount is lost)
#   smbshare.sh remount DIR        and the share is mounted again
#   smbshare.sh down DIR           everything removed, DIR included
#   smbshare.sh round BUILD [N]    the longer round of the tests: N repeats (5)
#
# smbnetfs 0.6.3 answers its own child's reply to listxattr by killing the
# child (three times) and then fails every request to that server with EIO
# for neg_cache_timeout (3 s). `cp -a` lists extended attributes and so
# fails on every file; `cp -a --no-preserve=xattr` works. The updater lists
# none.
set -euo pipefail

SHARE_NAME=upd
SMB_USER=root
SMB_PASSWORD=updater-test

die() { echo "smbshare: $*" >&2; exit 1; }
skip() { echo "skip: $*"; exit 77; }

# Polls a command for at most $1 tenths of a second.
wait_for() {
  local tenths="$1"; shift
  for ((i = 0; i < tenths; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

check_parts() {
  [[ $(id -u) -eq 0 ]] || skip "network namespaces and FUSE mounts need root"
  local tool
  for tool in ip nsenter smbd smbpasswd smbnetfs fusermount3 ss setsid; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  [[ -c /dev/fuse ]] || skip "no /dev/fuse"
  grep -qw fuse /proc/filesystems || skip "the kernel has no FUSE"
}

write_configs() {
  local dir="$1"
  mkdir -p "$dir"/{share,mnt,etc/home/.smb,run/server,run/client,log}
  cat > "$dir/etc/smb.conf" <<EOF
[global]
  netbios name = REFSRV
  workgroup = WORKGROUP
  server role = standalone server
  interfaces = lo
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  security = user
  passdb backend = tdbsam:$dir/run/server/passdb.tdb
  private dir = $dir/run/server
  lock directory = $dir/run/server
  state directory = $dir/run/server
  cache directory = $dir/run/server
  pid directory = $dir/run/server
  ncalrpc dir = $dir/run/server/ncalrpc
  log file = $dir/log/smbd.log
  log level = 1
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  smb1 unix extensions = no
[$SHARE_NAME]
  path = $dir/share
  read only = no
  case sensitive = no
  preserve case = yes
  short preserve case = yes
  create mask = 0644
  force create mode = 0644
  directory mask = 0755
  force directory mode = 0755
EOF
  # libsmbclient of the FUSE client: its state stays in DIR too.
  cat > "$dir/etc/home/.smb/smb.conf" <<EOF
[global]
  client min protocol = SMB2
  private dir = $dir/run/client
  lock directory = $dir/run/client
  state directory = $dir/run/client
  cache directory = $dir/run/client
  ncalrpc dir = $dir/run/client/ncalrpc
EOF
  cat > "$dir/etc/home/.smb/smbnetfs.conf" <<EOF
auth "127.0.0.1" "$SMB_USER" "$SMB_PASSWORD"
smb_query_browsers "false"
EOF
  chmod 600 "$dir"/etc/home/.smb/*
}

in_ns() { nsenter --net="/run/netns/$(cat "$DIR/ns")" "$@"; }

share_folder() { echo "$DIR/mnt/127.0.0.1/$SHARE_NAME"; }

start_server() {
  # Its own session and process group: stop_server ends smbd and its children.
  setsid nsenter --net="/run/netns/$(cat "$DIR/ns")" \
    smbd -F --no-process-group -s "$DIR/etc/smb.conf" </dev/null >>"$DIR/log/smbd.out" 2>&1 &
  echo $! > "$DIR/smbd.pid"
  wait_for 100 listening || die "smbd does not listen (see $DIR/log)"
}

# Ended, a zombie that nobody has reaped yet included.
gone() { [[ ! -e /proc/$1 ]] || grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

listening() { in_ns ss -Hltn 'sport = :445' | grep -q LISTEN; }

stop_server() {
  local pid
  pid="$(cat "$DIR/smbd.pid" 2>/dev/null)" || return 0
  kill -KILL -- "-$pid" 2>/dev/null || true
  wait_for 50 gone "$pid" || true
  rm -f "$DIR/smbd.pid"
}

answers() { ls "$(share_folder)"; }

mounted() { awk -v m="$DIR/mnt" '$2 == m { found = 1 } END { exit !found }' /proc/mounts; }

start_client() {
  HOME="$DIR/etc/home" setsid nsenter --net="/run/netns/$(cat "$DIR/ns")" \
    smbnetfs "$DIR/mnt" -f -o "config=$DIR/etc/home/.smb/smbnetfs.conf" </dev/null >>"$DIR/log/smbnetfs.out" 2>&1 &
  echo $! > "$DIR/smbnetfs.pid"
  # A failed look is remembered for 3 s: the poll outlasts that.
  wait_for 150 answers || die "the share does not answer at $(share_folder) (see $DIR/log)"
}

# A mount whose client has gone answers no stat: /proc/mounts tells.
unmount() {
  if mounted; then
    fusermount3 -u -z "$DIR/mnt" 2>/dev/null || umount -l "$DIR/mnt" 2>/dev/null || true
  fi
}

stop_client() {
  local pid
  if pid="$(cat "$DIR/smbnetfs.pid" 2>/dev/null)"; then
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait_for 50 gone "$pid" || true
    rm -f "$DIR/smbnetfs.pid"
  fi
}

up() {
  local owner="$2"
  DIR="$1"
  check_parts
  [[ -e "$DIR" ]] && die "$DIR exists already"
  kill -0 "$owner" 2>/dev/null || die "no process $owner"
  write_configs "$DIR"
  # From here on, whatever happens, the watchdog removes it all once the
  # owner is gone; down removes the watchdog.
  setsid bash -c 'tail --pid="$1" -f /dev/null; exec "$2" down "$3"' watchdog "$owner" "$(readlink -f "$0")" "$DIR" \
    </dev/null >/dev/null 2>&1 &
  echo $! > "$DIR/watchdog.pid"
  local ns="updsmb-$owner-$$"
  ip netns add "$ns" 2>/dev/null || skip "the kernel makes no network namespace here"
  echo "$ns" > "$DIR/ns"
  ip -n "$ns" link set lo up
  printf '%s\n%s\n' "$SMB_PASSWORD" "$SMB_PASSWORD" \
    | smbpasswd -c "$DIR/etc/smb.conf" -a -s "$SMB_USER" >>"$DIR/log/smbpasswd.out" 2>&1 || die "cannot add the SMB user"
  start_server
  start_client
  share_folder
}

down() {
  DIR="$1"
  [[ -d "$DIR" ]] || return 0
  stop_client
  unmount
  stop_server
  [[ -f "$DIR/ns" ]] && ip netns del "$(cat "$DIR/ns")" 2>/dev/null || true
  local watchdog
  watchdog="$(cat "$DIR/watchdog.pid" 2>/dev/null)" || watchdog=""
  # Only what lies beneath a folder that is no mount any more.
  mounted || rm -rf --one-file-system "$DIR"
  # The watchdog's own call ends here; a call of the owner ends the watchdog.
  if [[ -n "$watchdog" && "$watchdog" != "$PPID" && "$watchdog" != "$$" ]]; then
    kill -KILL -- "-$watchdog" 2>/dev/null || true
  fi
}

round() {
  local build="$1" repeats="${2:-5}"
  local binary="$build/tests/smbshare/test_smbshare"
  [[ -x "$binary" ]] || die "no $binary: build first"
  QT_QPA_PLATFORM=offscreen SMBSHARE_ROUND=long "$binary" --gtest_repeat="$repeats" --gtest_brief=1
}

cmd="${1:-}"; shift || true
case "$cmd" in
  up) [[ $# -eq 2 ]] || die "usage: smbshare.sh up DIR OWNER_PID"; up "$@" ;;
  down) [[ $# -eq 1 ]] || die "usage: smbshare.sh down DIR"; down "$1" ;;
  stop-server) DIR="$1"; stop_server ;;
  start-server) DIR="$1"; start_server; wait_for 150 answers || die "the share does not answer again" ;;
  lose-mount) DIR="$1"; stop_client ;;
  remount) DIR="$1"; unmount; start_client ;;
  round) [[ $# -ge 1 ]] || die "usage: smbshare.sh round BUILD [N]"; round "$@" ;;
  *) die "usage: smbshare.sh up DIR OWNER_PID | down DIR | stop-server DIR | start-server DIR | lose-mount DIR | remount DIR | round BUILD [N]" ;;
esac
