#!/usr/bin/env bash
# Configures and builds into build/<type>: scripts/build.sh release|debug [cmake --build args...]
# release builds compile the server and the tools as a unity build (QUELMAR_UNITY).
# debug builds use clang and carry AddressSanitizer and UndefinedBehaviorSanitizer; they hold the
# tests and the libFuzzer targets (scripts/fuzz.sh runs those).
set -euo pipefail
cd "$(dirname "$0")/.."
type="${1:-release}"
shift || true
case "$type" in
  release) cfg=(-DCMAKE_BUILD_TYPE=Release -DQUELMAR_SANITIZE=OFF -DQUELMAR_UNITY=ON) ;;
  debug)   cfg=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                -DQUELMAR_SANITIZE=ON -DQUELMAR_FUZZ=ON) ;;
  *) echo "usage: $0 release|debug" >&2; exit 2 ;;
esac
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
dir="build/$type"
# Paths relative to the checkout and no working folder in the hash: worktrees share the cache.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
# A debug folder configured with another compiler (GCC, before) is configured afresh.
if [ "$type" = debug ] && [ -f "$dir/CMakeCache.txt" ] &&
   ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?clang++$' "$dir/CMakeCache.txt"; then
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
cmake -S . -B "$dir" -G Ninja "${cfg[@]}" -DQUELMAR_WERROR="$werror" >/dev/null
cmake --build "$dir" -j "$(nproc)" "$@"
