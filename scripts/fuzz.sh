#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz, runs
# each over its seed corpus, then fuzzes each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-30}}
build=$root/build-fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DMURVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_all -j"$(nproc)"
manifest=$build/fuzz_targets.txt
[ -s "$manifest" ] || { echo "no fuzz targets listed in $manifest"; exit 1; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
passed=0
failed=0
while read -r target corpus asan_extra fuzz_flags; do
  [ -n "$target" ] || continue
  exe=$build/tests/fuzz/$target
  # A target may report more than the defaults do (later ASan options win).
  target_asan=$ASAN_OPTIONS
  [ "${asan_extra:--}" = - ] || target_asan=$target_asan:$asan_extra
  flags=()
  [ "${fuzz_flags:--}" = - ] || read -r -a flags <<<"$fuzz_flags"
  [ "${asan_extra:--}${fuzz_flags:--}" = -- ] || echo "$target: ASAN_OPTIONS=$target_asan ${flags[*]}"
  echo "== $target: seed corpus $corpus"
  if ! ls "$corpus"/* >/dev/null 2>&1; then
    echo "$target: empty corpus"; failed=$((failed + 1)); continue
  fi
  # Each seed once; then a bounded run that writes new inputs to a scratch dir.
  if ASAN_OPTIONS=$target_asan "$exe" -rss_limit_mb=4096 "${flags[@]}" -timeout=10 -runs=0 "$corpus" >"$build/$target.seed.log" 2>&1; then
    echo "$target: $(grep -c '' <(ls "$corpus")) seeds ok"
  else
    tail -40 "$build/$target.seed.log"; failed=$((failed + 1)); continue
  fi
  work=$build/corpus-work/$target
  mkdir -p "$work" "$build/artifacts/$target"
  # A fixed seed: the same inputs are tried in the same order on every run,
  # so a run that passes keeps passing on the same code.
  if ASAN_OPTIONS=$target_asan "$exe" -rss_limit_mb=4096 "${flags[@]}" -max_total_time="$seconds" -seed="${FUZZ_SEED:-1}" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target/" "$work" "$corpus" >"$build/$target.fuzz.log" 2>&1; then
    echo "$target: $(grep -E 'stat::number_of_executed_units' "$build/$target.fuzz.log" | awk '{print $2}') runs in ${seconds}s, no fault"
    passed=$((passed + 1))
  else
    tail -60 "$build/$target.fuzz.log"; echo "$target: FAULT (artifacts in $build/artifacts/$target)"; failed=$((failed + 1))
  fi
done <"$manifest"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
