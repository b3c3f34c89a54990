#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package that the build, the tests and the benchmarks need.
# Idempotent; runs as root or through sudo.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 qt6-tools-dev qt6-tools-dev-tools libgl-dev
  fonts-dejavu-core xvfb xauth
  dbus-daemon python3-dbusmock python3-dbus python3-gi
  python3-aiosmtpd
  cockpit-ws cockpit-bridge cockpit-system chromium chromium-driver python3-selenium
  openssh-server openssh-client
  clang libclang-rt-14-dev
  unixodbc-dev unixodbc odbcinst libsqliteodbc odbc-postgresql postgresql
  sudo procps time acl
  ansible-core python3
  debhelper dpkg-dev lintian pandoc man-db desktop-file-utils appstream bash-completion adduser passwd git xdotool
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
