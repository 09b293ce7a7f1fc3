#!/usr/bin/env bash
# Builds the release binaries and the Debian package build/release/quelmar-server_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Only what the package holds; the tests are not part of it.
scripts/build.sh release --target quelmar-server quelmar-term quelmar-cloud-sim
cd build/release
rm -f quelmar-server_*.deb
cpack -G DEB >/dev/null
ls -1 "$PWD"/quelmar-server_*.deb
