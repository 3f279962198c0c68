#!/usr/bin/env bash
# The end of `./run demo`: a short summary of the installer's last run, read from its log.
#   demo_summary.sh <downloader.log> [<maker server output>] [<the stand-in emulator's journal>]
set -uo pipefail
log=$1 maker=${2:-} journal=${3:-}
if [ ! -f "$log" ]; then
  echo "[demo] the installer wrote no log ($log)"
  exit 0
fi
# The last run only: from its opening line on.
run=$(tr -d '\r' < "$log" | awk '/ start run$/ { buf = "" } { buf = buf $0 "\n" } END { printf "%s", buf }')
has() { grep -qF -- "$1" <<<"$run"; }
last() { grep -oE -- "$1" <<<"$run" | tail -n1; }

if has "download finished, success = 1"; then
  if has "package checksum mismatch"; then
    package="downloaded, checksum mismatch"
  elif has "no usable package checksum"; then
    package="downloaded, checked by its size only (no usable checksum)"
  else
    package="downloaded and checked against its checksum"
  fi
  route=$(last "download by qxcurl( too)?|download player")
  [ -n "$route" ] && package="$package ($route)"
elif has "download finished, success = 0"; then
  package="download failed"
elif has "start download player"; then
  package="download started, not finished"
else
  package="not downloaded"
fi

setup=$(last "setup exit code = -?[0-9]+")
if has "player install sucess"; then
  setup="${setup:-ran}, installation reported successful"
elif has "player install error!"; then
  setup="${setup:-ran}, $(last "player install error! -?[0-9]+")"
fi
setup=${setup:-did not run}

games=$(grep -oE "create short cut .+" <<<"$run" | sed 's/^create short cut //' | paste -sd, - | sed 's/,/, /g')
tools=$(grep -cE "console tool exitcode = 0$" <<<"$run")
failed_tools=$(grep -cE "console tool exitcode = -?[1-9][0-9]*$" <<<"$run")
if [ -n "$games" ]; then
  games="$games (console tool: $tools ok, $failed_tools failed)"
else
  games="none"
fi

emulator=$(grep -oE "(shell|createProcess) filename = \[[^]]*vuradaza\.exe\], param = \[[^]]*\]" <<<"$run" | tail -n1)
# A start with the desktop shell's rights is not logged by the installer on success; the stand-in
# emulator's journal ("<name><TAB><command line>" per start) shows it.
started=""
[ -n "$journal" ] && [ -f "$journal" ] && started=$(tr -d '\r' < "$journal" | grep -iE "^vuradaza\.exe	" | tail -n1 | cut -f2-)
if [ -n "$emulator" ]; then
  emulator="started: ${emulator#* filename = }"
elif [ -n "$started" ]; then
  emulator="started with the user's rights: $started"
elif has "emulator started without a game"; then
  emulator="started without a game"
else
  emulator="not started"
fi

echo "[demo] summary of the installer's run"
echo "[demo]   package:   $package"
echo "[demo]   setup:     $setup"
echo "[demo]   games:     $games"
echo "[demo]   emulator:  $emulator"
echo "[demo]   log:       $log"
[ -n "$maker" ] && echo "[demo]   servers:   $maker"
[ -n "$journal" ] && [ -f "$journal" ] && echo "[demo]   emulator journal: $journal"
exit 0
