#!/usr/bin/env bash
# Installs ClipHarvest's PAM service (the account check of scheduled downloads) as
# /etc/pam.d/clipharvest when the system has none yet; an existing file is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

target=/etc/pam.d/clipharvest
[ -e "$target" ] && exit 0

echo "Installing the PAM service $target"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo install -m 0644 resources/linux/pam/clipharvest "$target"
