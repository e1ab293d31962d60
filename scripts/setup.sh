#!/usr/bin/env bash
# Installs what the build, the demo and the tests need on a Debian 12 machine.
# Safe to run again: it asks apt only for packages that are missing.
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config
  liballegro4-dev duktape-dev liblodepng-dev
  libgtest-dev googletest
  xvfb x11-apps x11-utils xdotool
  python3 python3-pytest python3-pytest-timeout python3-pil imagemagick netpbm
  giflib-tools libgif-dev
  alsa-utils libasound2-plugins libasound2-dev python3-xlib sox freepats
  clang libclang-rt-14-dev
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
