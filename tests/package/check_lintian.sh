#!/usr/bin/env bash
# Debian's own checks of both packages, pedantic and with the notes: any
# error or warning fails. (The overrides the package ships say why each
# rule they set aside does not fit a vendor's package in /opt.)
# usage: check_lintian.sh <package folder>
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
rc=0
lintian --display-info --pedantic --fail-on error,warning "$deb" "$ddeb" >"$work/lintian" 2>&1 || rc=$?
grep -v '^running with root privileges' "$work/lintian" || true
[[ $rc -eq 0 ]] || fail "lintian found errors or warnings (exit $rc)"
echo "package: lintian passed $(basename "$deb") and $(basename "$ddeb")"
