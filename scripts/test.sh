#!/usr/bin/env bash
# Installs what is missing, builds the debug configuration with sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh debug
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
cd build/debug
ctest --output-on-failure -j "$(nproc)" --timeout 600

cd ../..

# A bounded fuzz run of every fuzz target (scripts/fuzz.sh, clang): in CI (CI=true) or with
# QUELMAR_FUZZ_TEST=1; QUELMAR_FUZZ_TEST=0 skips it. QUELMAR_FUZZ_SECONDS: seconds per target (30).
if [ "${QUELMAR_FUZZ_TEST:-$([ "${CI:-}" = true ] && echo 1 || echo 0)}" = 1 ]; then
  scripts/fuzz.sh "${QUELMAR_FUZZ_SECONDS:-30}"
else
  echo "fuzz run skipped (runs with CI=true or QUELMAR_FUZZ_TEST=1)"
fi

# The Debian package: built (release), installed on this machine, run as the service user and
# removed again. Runs in CI (CI=true) or with QUELMAR_PACKAGE_TEST=1; QUELMAR_PACKAGE_TEST=0 skips it.
if [ "${QUELMAR_PACKAGE_TEST:-$([ "${CI:-}" = true ] && echo 1 || echo 0)}" = 1 ]; then
  deb="$(scripts/package.sh | tail -n 1)"
  scripts/package-test.sh "$deb"
else
  echo "package test skipped (runs with CI=true or QUELMAR_PACKAGE_TEST=1)"
fi
