#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz, with AddressSanitizer and UBSan) and
# runs each for a while on its seed corpus (tests/fuzz/corpus/TARGET) and on what earlier runs
# found (build-fuzz/corpus/TARGET). A crash, a sanitizer report, a hang or runaway memory fails
# the script. A timeout is a finding like a crash: no input may make a target work for a minute.
# What caused a finding is kept in build-fuzz/findings/TARGET and copied into
# tests/fuzz/regressions/TARGET, to be committed: every run first plays each kept regression input
# once, so a fault once found stays found. A run stopped by the runaway guard takes a few seconds
# under the sanitizers and the coverage counters, hence a timeout of a minute rather than less.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default: 60 seconds, every target)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(story arguments events pictures save)
build="$here/build-fuzz"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF -DORVANE_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

status=0
for t in "${targets[@]}"; do
  case "$t" in
    story) max_len=16384 ;;
    pictures|save) max_len=65536 ;;
    *) max_len=4096 ;;
  esac
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  regressions="$here/tests/fuzz/regressions/$t"
  kept=()
  [ -d "$regressions" ] && mapfile -t kept < <(find "$regressions" -type f | sort)
  if [ ${#kept[@]} -gt 0 ]; then
    echo "== fuzz_$t on its ${#kept[@]} kept regression inputs"
    if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/tests/fuzz/fuzz_$t" -timeout=60 -rss_limit_mb=2560 "${kept[@]}" \
        >"$build/findings/$t/regressions.txt" 2>&1; then
      echo "fuzz_$t fails on a kept regression input:"
      tail -n 60 "$build/findings/$t/regressions.txt"
      status=1
      continue
    fi
  fi
  echo "== fuzz_$t for ${seconds} s"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 \
      -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$build/findings/$t/" \
      "$build/corpus/$t" "$here/tests/fuzz/corpus/$t" 2>"$build/findings/$t/log.txt"; then
    echo "fuzz_$t found a fault:"
    tail -n 60 "$build/findings/$t/log.txt"
    # crash-*, timeout-*, oom-*, leak-*, slow-unit-*: keep each as a regression input.
    mkdir -p "$regressions"
    for f in "$build/findings/$t"/*-*; do
      [ -f "$f" ] || continue
      cp "$f" "$regressions/" && echo "kept as a regression input: tests/fuzz/regressions/$t/$(basename "$f")"
    done
    status=1
  fi
  grep -E '^(#[0-9]+.*(DONE|INITED)|stat::number_of_executed_units|stat::peak_rss_mb)' \
    "$build/findings/$t/log.txt" | tail -n 4 || true
done
exit $status
