#!/usr/bin/env bash
# The coverage-guided fuzz run (./dev fuzz [seconds] [target...]).
#
# Builds the fuzz targets of tests/fuzz with clang and libFuzzer, under
# AddressSanitizer and UndefinedBehaviorSanitizer, in build/fuzz (only the
# targets and the libraries they link), then runs each target for the given
# seconds (default 60) on its corpus, at most FUZZ_JOBS (default 6) at once.
# New coverage inputs go to build/fuzz/corpus/<target>, crash inputs to
# build/fuzz/artifacts/<target>; once a crash is fixed, copy its input into
# tests/fuzz/corpus/<target>/ so the test run replays it from then on.
#
# The test run only replays the corpora with a short bounded mutation run;
# this is the real search.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build/fuzz}"
JOBS="${FUZZ_JOBS:-6}"
PACKAGES=(clang libclang-rt-14-dev)

seconds="${1:-60}"
[[ $# -gt 0 ]] && shift
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh [seconds] [target...]" >&2
  exit 2
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "fuzz: installing ${missing[*]}"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [[ ! -f "$BUILD/build.ninja" ]]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # The gcc builds are the warnings gate; clang's extra warnings in other
  # folders must not stop the search.
  cmake -S "$ROOT" -B "$BUILD" -G Ninja "${launcher[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DUPDATER_SANITIZE=ON -DUPDATER_FUZZ=ON -DUPDATER_WERROR=OFF \
    "-DCMAKE_C_FLAGS=-O1 -fsanitize=fuzzer-no-link" "-DCMAKE_CXX_FLAGS=-O1 -fsanitize=fuzzer-no-link" >/dev/null
fi
cmake --build "$BUILD" --target fuzz_targets -j "$(nproc)"

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for dir in "$ROOT"/tests/fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$BUILD/logs"

run_target() {
  local t="$1" exe="$BUILD/tests/fuzz/fuzz_$1" dict=()
  [[ -f "$ROOT/tests/fuzz/dict/$t.dict" ]] && dict=("-dict=$ROOT/tests/fuzz/dict/$t.dict")
  mkdir -p "$BUILD/corpus/$t" "$BUILD/artifacts/$t"
  # -fork keeps going after a crash, so one run finds more than one fault;
  # each crash still leaves its input in the artifacts folder.
  "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -artifact_prefix="$BUILD/artifacts/$t/" "${dict[@]}" \
    "$BUILD/corpus/$t" "$ROOT/tests/fuzz/corpus/$t" >"$BUILD/logs/$t.log" 2>&1 || true
}

for t in "${targets[@]}"; do
  if [[ ! -x "$BUILD/tests/fuzz/fuzz_$t" ]]; then
    echo "fuzz: no target $t" >&2
    exit 2
  fi
done
echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $JOBS at once; logs in $BUILD/logs"
running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [[ $running -ge $JOBS ]]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-14s %14s %8s %8s\n' target executions corpus crashes
for t in "${targets[@]}"; do
  log="$BUILD/logs/$t.log"
  # In fork mode the total is on the final "DONE" status line.
  execs="$(grep -o '#[0-9]*' "$log" | tail -1 | tr -d '#')"
  corpus="$(find "$BUILD/corpus/$t" -type f | wc -l)"
  crashes="$(find "$BUILD/artifacts/$t" -type f \( -name 'crash-*' -o -name 'oom-*' -o -name 'timeout-*' -o -name 'leak-*' \) | wc -l)"
  printf '%-14s %14s %8s %8s\n' "$t" "${execs:-?}" "$corpus" "$crashes"
  [[ "$crashes" -gt 0 ]] && failed=1
done
if [[ $failed -ne 0 ]]; then
  echo "fuzz: crash inputs are in $BUILD/artifacts/<target>/; replay one with $BUILD/tests/fuzz/fuzz_<target> <file>" >&2
  exit 1
fi
