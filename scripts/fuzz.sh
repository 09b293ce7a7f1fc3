#!/usr/bin/env bash
# Builds the libFuzzer targets in the debug build (scripts/build.sh debug: clang, ASan + UBSan) and
# runs each for SECONDS (default 30) over a scratch copy of its corpus:
# scripts/fuzz.sh [SECONDS] [TARGET...]
# More libFuzzer flags through FUZZ_FLAGS, e.g. FUZZ_FLAGS="-jobs=2 -workers=2".
# Exits non-zero when a target finds a crash, a leak, undefined behaviour or a time-out; the input
# that did it is kept in build/debug/fuzz/crashes/<target>/ and its path printed. The corpus a run
# grew stays in build/debug/fuzz/run/<target>/corpus (fuzz/corpus/ holds only the seeds).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
root="$PWD"
dir="$root/build/debug"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*Fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
scripts/build.sh debug --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

status=0
for t in "${targets[@]}"; do
  work="$dir/fuzz/run/$t"
  crashes="$dir/fuzz/crashes/$t"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$crashes"
  cp "fuzz/corpus/$t/"* "$work/corpus/"
  flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
         -artifact_prefix="$crashes/")
  [ -f "fuzz/$t.dict" ] && flags+=(-dict="$root/fuzz/$t.dict")
  # shellcheck disable=SC2086
  if (cd "$work" && "$dir/bin/$t" "${flags[@]}" ${FUZZ_FLAGS:-} "$work/corpus" >fuzz.log 2>&1); then
    echo "$t: no finding in ${seconds}s ($(grep -E '^stat::number_of_executed_units' "$work/fuzz.log" | awk '{print $2}') inputs," \
      "$(grep -E 'cov: [0-9]+' -o "$work/fuzz.log" | tail -n 1), corpus $(ls "$work/corpus" | wc -l) files)"
  else
    status=1
    echo "$t: FAILED (log $work/fuzz.log)"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$work/fuzz.log" | head -n 5 || true
    grep -E 'Test unit written to|written to' "$work/fuzz.log" | sed 's/^.*written to /reproducer: /' || true
  fi
done
exit "$status"
