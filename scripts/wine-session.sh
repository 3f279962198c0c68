# Sourced by ./run: a fresh Wine prefix (copied from a pristine one made once, with the TEST
# code-signing root trusted), a private Xvfb display when none is set (its windows unmanaged), and a
# wineserver kept alive for the session.

WINE_SESSION_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

wine_pristine_prefix() {
  local ver; ver=$(wine --version 2>/dev/null | tr ' /()~' '_____')
  # Keyed by the TEST root too: a prefix made before the root changed is not reused.
  local root; root=$(sha1sum "$WINE_SESSION_SCRIPTS/../tests/fixtures/signing/test-root.crt" | cut -c1-12)
  local pristine="$ORVANE_CACHE/wineprefix-$ver-root$root"
  if [ ! -f "$pristine/.ready" ]; then
    echo "[wine] creating the pristine prefix (once)" >&2
    rm -rf "$pristine"
    # No Mono or Gecko: nothing may be downloaded and the installer needs neither.
    WINEPREFIX="$pristine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    # The stand-in setup and programs are signed with the test leaf; their root is trusted only in
    # the test prefixes.
    bash "$WINE_SESSION_SCRIPTS/trust-test-root.sh" "$pristine"
    WINEPREFIX="$pristine" wineserver -w
    touch "$pristine/.ready"
  fi
  echo "$pristine"
}

# A fresh prefix at $1, copied from the pristine one.
wine_fresh_prefix() {
  local pristine; pristine=$(wine_pristine_prefix)
  cp -a "$pristine" "$1" || return 1
  # Wine links the user's shell folders (Desktop, Documents, ...) to $HOME; keep them inside the
  # prefix so that shortcuts and files written by tests stay in the session.
  local link
  for link in "$1"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi
  done
}

# wine_session_start [--no-boot]: --no-boot leaves out the prefix update (wineboot -u, ~10 s on a busy
# machine) for a short session whose first program may start the desktop itself.
wine_session_start() {
  WINE_SESSION_DIR=$(mktemp -d /tmp/orvane-wine.XXXXXX)
  wine_fresh_prefix "$WINE_SESSION_DIR/prefix"
  export WINEPREFIX="$WINE_SESSION_DIR/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  XVFB_PID=""
  if [ -z "${DISPLAY:-}" ]; then
    exec 5< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
    local line num
    read -r line <&5; XVFB_PID=${line#pid }
    read -r num <&5
    export DISPLAY=":$num"
  fi
  wineserver -p
  [ "${1:-}" = "--no-boot" ] || wineboot -u >/dev/null 2>&1 || true
  # On the private display no window manager runs, and Wine then waits two seconds whenever a managed
  # window is hidden (every box, page and test window that closes): the session's windows are left
  # unmanaged. A display of the caller's own (with its window manager) keeps Wine's default.
  if [ -n "$XVFB_PID" ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  fi
}

wine_session_end() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "${WINE_SESSION_DIR:-}" ] && rm -rf "$WINE_SESSION_DIR"
}
