#!/usr/bin/env bash
# Builds the release binaries and the Debian package build/release/quelmar-server_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Only what the package holds; the tests are not part of it. Warnings do not stop the package:
# at -O2 GCC 12 reports false -Wrestrict positives inside libstdc++'s string code (the debug
# build of the tests keeps warnings as errors).
CI=false scripts/build.sh release --target quelmar-server quelmar-term quelmar-cloud-sim
cd build/release
rm -f quelmar-server_*.deb
cpack -G DEB >/dev/null
ls -1 "$PWD"/quelmar-server_*.deb
