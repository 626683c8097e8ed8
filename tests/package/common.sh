# Shared by the package checks: the package built by build_package.sh.
# usage: source common.sh <package folder>
set -euo pipefail
out="$1"
fail() { echo "package: $*" >&2; exit 1; }
debs=("$out"/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "expected one .deb in $out, found: ${debs[*]}"
deb="${debs[0]}"
ddebs=("$out"/*.ddeb)
[[ ${#ddebs[@]} -eq 1 && -f "${ddebs[0]}" ]] || fail "expected one -dbgsym .ddeb in $out, found: ${ddebs[*]}"
ddeb="${ddebs[0]}"
work="$(mktemp -d "${TMPDIR:-/tmp}/updater-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT
docs="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
