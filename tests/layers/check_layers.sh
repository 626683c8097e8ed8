#!/usr/bin/env bash
# Fails when a source includes a header of a layer above its own, or a
# folder's library links one. The layers, lowest first:
#   base <- platform <- common <- params, ui, transport <- server <- engine <- updater
# Usage: check_layers.sh <source root>
set -uo pipefail
root="${1:?usage: check_layers.sh <source root>}"

# folder | its library | include prefixes and libraries it must never reach
rules=(
  "base|base|common/ platform/ params/ server/ ui/ updater/|platform common params ui transport server engine updater_core"
  "platform|platform|common/ params/ server/ ui/ updater/|common params ui transport server engine updater_core"
  "common|common|params/ server/ ui/ updater/|params ui transport server engine updater_core"
  "params|params|server/ ui/ updater/|ui transport server engine updater_core"
  "ui|ui|params/ server/ updater/|params transport server engine updater_core"
  "server/transport|transport|server/[A-Za-z_]*\\.h ui/ updater/|server engine updater_core"
  "server|server|updater/|engine updater_core"
  "updater/engine|engine|updater/[A-Za-z_]*\\.h|updater_core"
)

failures=0
for rule in "${rules[@]}"; do
  IFS='|' read -r folder library prefixes libraries <<<"$rule"
  dir="$root/$folder"
  [[ -d "$dir" ]] || { echo "check_layers: no folder $dir" >&2; exit 2; }
  for prefix in $prefixes; do
    while IFS= read -r hit; do
      echo "${hit#"$root/"}: $folder includes a header above its layer"
      failures=$((failures + 1))
    done < <(find "$dir" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
             xargs -0 -r grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]$prefix")
  done
  deps="$(sed -nE "s/^[[:space:]]*updater_library\($library[[:space:]]+(DEPS[[:space:]]+)?([^)]*)\).*/\2/p" "$dir/CMakeLists.txt")"
  for dep in $deps; do
    for above in $libraries; do
      if [[ "$dep" == "$above" ]]; then
        echo "$folder/CMakeLists.txt: $library links $dep, a library above it"
        failures=$((failures + 1))
      fi
    done
  done
done
if ((failures > 0)); then
  echo "check_layers: $failures upward dependencies" >&2
  exit 1
fi
