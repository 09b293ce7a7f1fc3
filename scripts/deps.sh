#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need. Idempotent.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev lld
  qt6-base-dev qt6-websockets-dev libqt6websockets6 qt6-qpa-plugins
  libsqlitecpp-dev libsqlite3-dev sqlite3
  nlohmann-json3-dev
  libcurl4-openssl-dev
  libxml2-dev libxmlsec1-dev libxmlsec1-openssl xmlsec1 libssl-dev openssl
  libzip-dev zip unzip
  libsimpleini-dev libicu-dev
  libcpp-httplib-dev
  libsystemd-dev
  libgtest-dev libgmock-dev
  cups cups-client libcups2-dev fonts-dejavu-core poppler-utils
  python3 python3-prometheus-client
  chromium
  dpkg-dev desktop-file-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
