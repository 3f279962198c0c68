#!/usr/bin/env bash
# Stages the demo's fixture tree for the local maker server:
#   stage_demo.sh <bin folder> <destination>
# tools/maker_server/demo (documents and generated packages), the game list and game files of
# tools/maker_server/demo_games on top, and the test suite's stand-in setup (fake_emulator), padded
# and signed with the TEST leaf, as the 24 MiB packages, so that a run goes through download, the
# signature check, setup, configuration, the game packages and the emulator start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 dest=$2
rm -rf "$dest"
cp -r "$here/demo" "$dest"
cp -r "$here/demo_games/." "$dest/"
# The installer runs only a signed package: the stand-in is padded to the package size less its
# signature and signed with the TEST leaf (scripts/sign-test-package.sh), so that the whole
# 24 MiB body is the signed program.
package_size=25165824
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sign() { bash "$here/../../scripts/sign-test-package.sh" "$1" "$2"; }
cp "$bin/fake_emulator.exe" "$tmp/unsigned.exe"
truncate -s $package_size "$tmp/unsigned.exe"
sign "$tmp/unsigned.exe" "$tmp/probe.exe"
overhead=$(( $(stat -c %s "$tmp/probe.exe") - package_size ))
cp "$bin/fake_emulator.exe" "$tmp/unsigned.exe"
truncate -s $((package_size - overhead)) "$tmp/unsigned.exe"
sign "$tmp/unsigned.exe" "$tmp/stand_in_setup.exe"
if [ "$(stat -c %s "$tmp/stand_in_setup.exe")" != $package_size ]; then
  echo "stage_demo: the signed stand-in setup is not $package_size bytes" >&2
  exit 1
fi
for server in download_primary download_secondary; do
  cp "$tmp/stand_in_setup.exe" "$dest/$server/download/package/stand_in_setup.exe"
  for package in Orvane9.0 Orvane4.0 Orvane64; do
    echo "$package_size stand_in_setup.exe" > "$dest/$server/download/package/$package.exe.gen"
  done
done
# Icons and pictures: the installer's own icon and the skin's logo.
files="$dest/content_delivery/player_files"
mkdir -p "$files/launch"
for icon in games/starharbor.ico games/brickquest.ico launch/demo.ico; do
  cp "$here/../../app/orvane.ico" "$files/$icon"
done
for picture in games/starharbor.png games/brickquest.png launch/700123_h.png launch/700123_v.png; do
  cp "$here/../../ui/skin/logo.png" "$files/$picture"
done
