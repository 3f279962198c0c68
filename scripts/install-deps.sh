#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Idempotent: a second run only checks and returns.
set -euo pipefail

PKGS=(
  cmake ninja-build dpkg-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine64 wine32:i386
  xvfb xauth x11-utils
  7zip rapidjson-dev googletest
  fonts-nanum-extra fonts-roboto-unhinted
  # Subsets the two shipped fonts at build time (scripts/subset_fonts.py).
  python3-fonttools
  # The start-up benchmark's peer: a small online installer made with NSIS (bench/peer/peer.nsi).
  nsis
  # Faces for the tests' glyph coverage (Wine reads them through fontconfig): Latin, Cyrillic,
  # Vietnamese, Arabic and Persian; Han (simplified and traditional), kana and Hangul; Thai.
  fonts-dejavu-core fonts-wqy-microhei fonts-tlwg-loma-ttf
  openssl
  # Test signing of the stand-in setup and programs (scripts/sign-test-package.sh).
  osslsigncode xxd
  python3
  # The end-to-end test: clicks and keys on the virtual display, screenshots.
  xdotool imagemagick
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

src_list=/etc/apt/sources.list.d/orvane-deb-src.sources
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
if [ ! -f "$src_list" ]; then
  # Source packages from the same suites the machine already uses.
  $SUDO tee "$src_list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  echo "[deps] installing: ${missing[*]:-(sources only)}"
  $SUDO apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi
echo "[deps] system packages ready"
