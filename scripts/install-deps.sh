#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vireo needs.
# Safe to run again: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  cmake g++ pkg-config ninja-build
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-gl gstreamer1.0-libav gstreamer1.0-tools
  gstreamer1.0-plugins-base-apps gstreamer1.0-x
  libgdk-pixbuf-2.0-dev libx11-dev libxcb1-dev libxtst-dev libxcomposite-dev libcurl4-openssl-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  xvfb xauth openbox dbus dbus-x11 libgl1-mesa-dri
  weston xwayland qt6-wayland
  fonts-nanum
  libgtest-dev libgmock-dev
  python3 valgrind strace util-linux
  stress
  desktop-file-utils
)

# One query for every package: dpkg-query takes seconds to start.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null \
  | awk '$NF == "installed" { print $1 }')"
missing=()
for p in "${PACKAGES[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
