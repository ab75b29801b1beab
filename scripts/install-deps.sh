#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks and the
# programs need. Runs apt only when something is missing; needs root (or sudo)
# then. scripts/check-deps.py checks that every outside program the tree
# starts comes with these packages (scripts/test.sh runs it).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libgl-dev
  libssl-dev zlib1g-dev libboost-dev libsqlite3-dev libpq-dev
  libcurl4-openssl-dev curl libldap-dev unixodbc-dev odbc-postgresql slapd ldap-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev sqlite3
  postgresql dbus dbus-x11 xvfb xauth
  tango-icon-theme libqt6svg6
  qt6-image-formats-plugins
  qt6-webengine-dev qt6-webchannel-dev
  shared-mime-info desktop-file-utils xdg-utils libfile-mimeinfo-perl
  python3 binutils clang-format git
  fonts-liberation2 librsvg2-bin
  poppler-utils pkexec
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
