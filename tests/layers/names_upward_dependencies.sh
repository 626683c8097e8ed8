#!/usr/bin/env bash
# The layer check on a small tree with one upward include and one upward link:
# it must fail and name both, and pass once they are gone.
set -euo pipefail
check="$(dirname "${BASH_SOURCE[0]}")/check_layers.sh"
tree="$(mktemp -d /tmp/layers.XXXXXX)"
trap 'rm -rf "$tree"' EXIT

for folder in base platform common params ui server/transport server updater/engine; do
  mkdir -p "$tree/$folder"
  echo "updater_library(${folder##*/} DEPS Qt6::Core)" > "$tree/$folder/CMakeLists.txt"
  printf '#include "base/Exception.h"\n' > "$tree/$folder/Unit.cpp"
done
printf '#include "platform/FileSystem.h"\n  #  include "common/Log.h"\n' > "$tree/platform/Bad.cpp"
printf '#include "server/transport/HTTPClient.h"\n#include "server/NServerMain.h"\n' > "$tree/server/transport/Bad.h"
echo "updater_library(common DEPS base platform ui)" > "$tree/common/CMakeLists.txt"

set +e
output="$(bash "$check" "$tree" 2>&1)"
status=$?
set -e
echo "$output"
fail() { echo "FAILED: $1" >&2; exit 1; }
[[ $status -eq 1 ]] || fail "exit status $status, expected 1"
grep -q '^platform/Bad.cpp:2:.*"common/Log.h": platform includes' <<<"$output" || fail "the include of common/ is not named"
grep -q '^server/transport/Bad.h:2:.*"server/NServerMain.h": server/transport includes' <<<"$output" || fail "the include of server/ is not named"
grep -q '^common/CMakeLists.txt: common links ui' <<<"$output" || fail "the link to ui is not named"
[[ $(grep -c 'above' <<<"$output") -eq 3 ]] || fail "a lawful include or link was reported"

rm "$tree/platform/Bad.cpp" "$tree/server/transport/Bad.h"
echo "updater_library(common DEPS base platform)" > "$tree/common/CMakeLists.txt"
bash "$check" "$tree" || fail "the clean tree does not pass"
echo "ok"
