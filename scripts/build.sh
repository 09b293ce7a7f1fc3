#!/usr/bin/env bash
# Configures and builds into build/<type>: scripts/build.sh release|debug [cmake --build args...]
# debug builds carry AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
type="${1:-release}"
shift || true
case "$type" in
  release) cfg=(-DCMAKE_BUILD_TYPE=Release -DQUELMAR_SANITIZE=OFF) ;;
  debug)   cfg=(-DCMAKE_BUILD_TYPE=Debug -DQUELMAR_SANITIZE=ON) ;;
  *) echo "usage: $0 release|debug" >&2; exit 2 ;;
esac
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
dir="build/$type"
# Paths relative to the checkout and no working folder in the hash: worktrees share the cache.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
cmake -S . -B "$dir" -G Ninja "${cfg[@]}" -DQUELMAR_WERROR="$werror" >/dev/null
cmake --build "$dir" -j "$(nproc)" "$@"
