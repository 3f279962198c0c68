#!/usr/bin/env bash
# Stages the demo's fixture tree for the local maker server:
#   stage_demo.sh <bin folder> <destination>
# tools/maker_server/demo (documents and generated packages), the game list and game files of
# tools/maker_server/demo_games on top, and the test suite's stand-in setup (fake_emulator) as the
# opening bytes of the 24 MiB packages, so that a run goes through download, setup, configuration,
# the game packages and the emulator start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 dest=$2
rm -rf "$dest"
cp -r "$here/demo" "$dest"
cp -r "$here/demo_games/." "$dest/"
for server in download_primary download_secondary; do
  cp "$bin/fake_emulator.exe" "$dest/$server/download/package/stand_in_setup.exe"
  echo "25165824 stand_in_setup.exe" > "$dest/$server/download/package/Orvane9.0.exe.gen"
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
