#!/usr/bin/env bash
# What the package does to the system, tried on a private view of it: in a
# mount namespace of its own, /etc, /var/lib and /opt are overlays on
# memory, so the group, the user, the folders and dpkg's records the
# maintainer scripts make vanish with the namespace. There the timer's
# units pass systemd-analyze verify beside the unpacked program, and the
# scripts, run as dpkg runs them, make the shared folders, again without
# harm, and leave an administrator's own choice alone; the timer's user can
# run the program with its home; purge takes what is the package's. The guide's units are the shipped ones, and its crontab line
# runs as their user.
# usage: check_system.sh <package folder>
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
units="$work/root/lib/systemd/system"

# The guide shows each unit whole, in the block after the line naming it.
for unit in tarvo-updater.service tarvo-updater.timer; do
  awk -v name="/lib/systemd/system/$unit" 'index($0, name) { want = 1; next }
       want && /^```/ { if (inside) exit; inside = 1; next } inside { print }' "$docs/docs/admin.md" >"$work/$unit.guide"
  [[ -s "$work/$unit.guide" ]] || fail "docs/admin.md does not show $unit"
  diff -u "$work/$unit.guide" "$units/$unit" || fail "docs/admin.md shows another $unit than the package's"
done

# The guide's system crontab line runs as the timer's user, in sh.
cron="$(grep -E '^[0-9*]+ [0-9*]+ [0-9*]+ [0-9*]+ [0-9*]+ tarvo-updater ' "$docs/docs/admin.md")" \
  || fail "docs/admin.md shows no crontab line for the user tarvo-updater"
sh -n -c "$(cut -d' ' -f7- <<<"$cron")" || fail "the guide's crontab line is not a shell command: $cron"

if [[ $(id -u) -ne 0 ]] || ! unshare --mount true 2>/dev/null; then
  echo "package: skipped, needs root and mount namespaces"
  exit 77
fi

export work units
unshare --mount --propagation private bash -euo pipefail -c '
  fail() { echo "package: $*" >&2; exit 1; }
  mkdir "$work/ns"
  mount -t tmpfs tmpfs "$work/ns" || { echo "package: skipped, no tmpfs can be mounted here"; exit 77; }
  for d in etc var/lib opt; do
    mkdir -p "$work/ns/upper/$d" "$work/ns/work/$d"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$work/ns/upper/$d,workdir=$work/ns/work/$d" "/$d" \
      || { echo "package: skipped, this kernel or container makes no overlay of /$d"; exit 77; }
  done
  # The folders dpkg unpacks, as it leaves them.
  rm -rf /opt/tarvo /var/lib/tarvo-updater
  cp -a "$work/root/opt/." /opt/
  dpkg-statoverride --list /opt/tarvo/client >/dev/null && dpkg-statoverride --remove /opt/tarvo/client

  # A key systemd does not know is only a warning to it; here it is a fault.
  verified=0
  said="$(systemd-analyze verify --man=no "$units/tarvo-updater.service" "$units/tarvo-updater.timer" 2>&1)" \
    || verified=$?
  [[ $verified -eq 0 && -z "$said" ]] || fail "systemd-analyze verify refuses the units (exit $verified): $said"
  grep -qx "User=tarvo-updater" "$units/tarvo-updater.service" || fail "the service does not run as tarvo-updater"

  maintscript() { DPKG_MAINTSCRIPT_PACKAGE=tarvo-client-updater DPKG_MAINTSCRIPT_NAME="$1" sh "$work/control/$1" "${@:2}"; }
  expect_modes() {
    [[ "$(stat -c "%U:%G %a" /opt/tarvo/client)" == "root:tarvo $1" ]] \
      || fail "after $3: /opt/tarvo/client is $(stat -c "%U:%G %a" /opt/tarvo/client), not root:tarvo $1"
    [[ "$(stat -c "%U:%G %a" /var/lib/tarvo-updater)" == "root:tarvo $2" ]] \
      || fail "after $3: /var/lib/tarvo-updater is $(stat -c "%U:%G %a" /var/lib/tarvo-updater), not root:tarvo $2"
  }
  maintscript postinst configure
  getent group tarvo >/dev/null || fail "no group tarvo"
  [[ " $(id -nG tarvo-updater) " == *" tarvo "* ]] || fail "tarvo-updater is not in the group tarvo: $(id tarvo-updater)"
  [[ "$(getent passwd tarvo-updater | cut -d: -f3)" -lt 1000 ]] || fail "tarvo-updater is not a system user"
  expect_modes 2775 2770 "the first configure"

  # A run as the timer makes it, as its user with its home: without the
  # connection settings it ends at start-up, its log in that home.
  ran=0
  setpriv --reuid tarvo-updater --regid tarvo --init-groups env -i PATH=/usr/bin:/bin HOME=/var/lib/tarvo-updater \
    UPDATER_UNATTENDED=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    /opt/tarvo/client/updater /UPDATEMODE >"$work/run.out" 2>&1 || ran=$?
  [[ $ran -eq 1 ]] || fail "the timer user'"'"'s run ended with $ran, not 1: $(cat "$work/run.out")"
  log=/var/lib/tarvo-updater/.local/share/ClientUpdater/ClientLog/TarvoBoot.log
  grep -q "Tarvo2Clnt.ini" "$log" || fail "the timer user'"'"'s run wrote no log in its home: $(cat "$work/run.out")"

  # An upgrade configures again; an administrator who chose another mode keeps it.
  dpkg-statoverride --remove /opt/tarvo/client
  dpkg-statoverride --update --add root tarvo 2755 /opt/tarvo/client
  maintscript postinst configure 2.49.0
  expect_modes 2755 2770 "configuring again"
  [[ "$(getent group tarvo | cut -d: -f4)" == tarvo-updater ]] || fail "the group tarvo holds $(getent group tarvo)"

  maintscript prerm remove
  maintscript postrm remove
  [[ -d /var/lib/tarvo-updater ]] || fail "remove took the state folder"
  maintscript postrm purge
  [[ ! -e /var/lib/tarvo-updater ]] || fail "purge left /var/lib/tarvo-updater"
  if dpkg-statoverride --list | grep -q tarvo; then fail "purge left $(dpkg-statoverride --list | grep tarvo)"; fi
  getent group tarvo >/dev/null || fail "purge took the group, whose files may remain"
'
echo "package: units verified, maintainer scripts checked"
