#!/usr/bin/env bash
# Puts right what CPack gets wrong in the -dbgsym package it splits off:
# its md5sums name the files by their paths in the staging folder, and it
# has no documents. Like debhelper's, the package's document folder becomes
# a link to the main package's, whose copyright and changelog cover it.
# usage: repair-dbgsym.sh <package.ddeb> <main package name>
set -euo pipefail
ddeb="$1" main="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/updater-dbgsym-XXXXXX")"
trap 'rm -rf "$work"' EXIT

dpkg-deb -R "$ddeb" "$work/root"
name="$(dpkg-deb -f "$ddeb" Package)"
mkdir -p "$work/root/usr/share/doc"
ln -sfn "$main" "$work/root/usr/share/doc/$name"
find "$work/root/usr/lib/debug" -type f -exec chmod 0644 {} +
(cd "$work/root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
  >"$work/root/DEBIAN/md5sums"
dpkg-deb --root-owner-group -Zxz --build "$work/root" "$ddeb" >/dev/null
