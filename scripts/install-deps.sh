#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, run and test; only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-webengine-dev qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  qt6-translations-l10n
  libzip-dev libpcre2-dev zlib1g-dev libudev-dev libgtest-dev
  adb aapt android-framework-res
  # Debian's udev rules that give the logged-in user most phones' USB devices; adb only recommends them,
  # and recommendations are not installed here.
  android-sdk-platform-tools-common
  fonts-noto-cjk umockdev libumockdev-dev xvfb xauth zip libglib2.0-bin shared-mime-info
  pkexec
  librsvg2-bin desktop-file-utils appstream
  libcurl4-openssl-dev
  libc-ares-dev
  dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
