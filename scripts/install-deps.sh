#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with (only those missing).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev
  libcurl4-openssl-dev curl
  libturbojpeg0-dev
  libmpeg2-4-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg
  libxvidcore-dev libxvidcore4
  libpam0g-dev
  libssl-dev
  cron
  libgtest-dev
  clang libclang-rt-14-dev
  fonts-dejavu-core
  locales-all
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
