#!/usr/bin/env bash
# Pictures of every window of the program, taken under Xvfb:
#   tools/screenshots.sh <build dir> [name...]
# writes docs/screenshots/<name>.png (all of them, or the named ones) with
# the tool of tools/screenshots, built here when the build has not made it yet.
set -euo pipefail
BUILD="${1:?usage: tools/screenshots.sh <build dir> [name...]}"
shift
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/docs/screenshots"
TOOL="$BUILD/tools/screenshots/updater_screenshots"

cmake --build "$BUILD" --target updater_screenshots >/dev/null
mkdir -p "$OUT"

# One screen of a common office size and density; the platform's default
# fonts (DejaVu Sans through fontconfig) as on any desktop without settings.
shoot() { # scale, tool arguments
  local scale="$1"
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" \
    xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" \
    "$TOOL" "$@"
}
shoot 1 "$OUT" "$@"
# A few windows again at twice the scale, as on a dense screen: their icons
# and pictures must stay sharp.
if [[ $# -eq 0 ]]; then
  shoot 2 --suffix -2x "$OUT" msgbox-information progress-largefile
fi
