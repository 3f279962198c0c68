#!/usr/bin/env bash
# Builds the third-party libraries that Debian does not ship for mingw-w64:
#   - a static libcurl with the Schannel TLS back-end (HTTP/HTTPS only), built for size and without
#     what the installer never uses (cookies, MIME, netrc, DoH, alt-svc, HSTS, the progress meter, the
#     Digest/NTLM/Negotiate authentication schemes, date parsing, Unix sockets); proxies (from the
#     environment, Basic authentication) and curl's error texts stay,
#   - the LZMA SDK's C 7z decoder (from the 7zip source package).
# Both come from Debian's source packages (apt-get source) and land in a cache folder outside the
# clone, keyed by the source version and a digest of the recipe (options, flags and the build
# function), so a changed recipe builds afresh on every machine; a present build is reused.
#
#   build-deps.sh               build what is missing
#   build-deps.sh --print-dirs  print the libcurl and LZMA SDK folders (two lines), build nothing
#
# Both are C libraries built without unwind tables (-fno-asynchronous-unwind-tables): no C++
# exception may pass through them (a callback the installer hands them must not throw), and GNU ld for
# PE keeps every .eh_frame, so the tables would also keep the code they describe from --gc-sections.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${ORVANE_CACHE:-$HOME/.cache/orvane}
mkdir -p "$cache"

src_version() { apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/{print $2}' | sort -V | tail -n1; }

fetch_source() { # name dest -> prints the unpacked folder
  local name=$1 dest=$2
  mkdir -p "$dest"
  (cd "$dest" && apt-get source -qq "$name" >/dev/null 2>&1 || apt-get source "$name")
  find "$dest" -mindepth 1 -maxdepth 1 -type d | head -n1
}

# libcurl's recipe. Its C runtime calls (sscanf of status lines, sprintf of numbers) go to msvcrt
# (__USE_MINGW_ANSI_STDIO=0): curl formats its own output, and mingw-w64's C99 scanf would add ~30 KB.
CURL_CFLAGS="-Os -DNDEBUG -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -D__USE_MINGW_ANSI_STDIO=0"
CURL_OPTIONS=(
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DHTTP_ONLY=ON
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF
  -DCURL_USE_LIBPSL=OFF -DENABLE_MANUAL=OFF -DENABLE_UNICODE=OFF
  -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_DOH=ON
  -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_PROGRESS_METER=ON
  -DCURL_DISABLE_GETOPTIONS=ON
  # The installer sets no CURLOPT_HTTPAUTH / CURLOPT_PROXYAUTH, so only Basic is ever offered: Digest,
  # NTLM, Kerberos and SPNEGO go. No CURLOPT_RESOLVE shuffling, multi wake-up, Unix sockets, or
  # Last-Modified / Retry-After dates (CURLINFO_FILETIME, CURLINFO_RETRY_AFTER, time conditions).
  -DCURL_DISABLE_CRYPTO_AUTH=ON -DCURL_DISABLE_SHUFFLE_DNS=ON -DCURL_DISABLE_SOCKETPAIR=ON
  -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_PARSEDATE=ON -DCURL_DISABLE_LIBCURL_OPTION=ON
)
# The LZMA SDK's recipe: for size, but the decoder's hot loops (LZMA, LZMA2, CRC) stay at -O2, since
# the skin and the fonts are decoded before the window shows.
LZMA_CFLAGS="-Os -ffunction-sections -fno-asynchronous-unwind-tables -D_7ZIP_ST -DZ7_ST"
LZMA_HOT_CFLAGS="-O2 -fno-asynchronous-unwind-tables -D_7ZIP_ST -DZ7_ST"
LZMA_HOT_FILES=" LzmaDec.c Lzma2Dec.c 7zCrc.c 7zCrcOpt.c "
LZMA_FILES=(7zAlloc.c 7zArcIn.c 7zBuf.c 7zBuf2.c 7zCrc.c 7zCrcOpt.c 7zDec.c 7zStream.c
            Bcj2.c Bra.c Bra86.c BraIA64.c CpuArch.c Delta.c Lzma2Dec.c LzmaDec.c
            Ppmd7.c Ppmd7Dec.c Md5.c)

# A short digest of everything that shapes a build: a new recipe gets a new folder.
recipe_key() { # variable and function names
  local name
  for name in "$@"; do declare -p "$name" 2>/dev/null || declare -f "$name"; done | sha256sum | cut -c1-12
}

curl_dir() { echo "$cache/curl-$1-i686-schannel-$(recipe_key CURL_CFLAGS CURL_OPTIONS build_curl)"; }
lzma_dir() {
  echo "$cache/lzmasdk-$1-i686-$(recipe_key LZMA_CFLAGS LZMA_HOT_CFLAGS LZMA_HOT_FILES LZMA_FILES build_lzma)"
}

build_curl() {
  local ver=$1 out=$2
  if [ -f "$out/.done" ]; then echo "[deps] libcurl $ver: cached"; return; fi
  echo "[deps] building libcurl $ver (Schannel, static)"
  local work; work=$(mktemp -d); trap 'rm -rf "$work"' RETURN
  local srcdir; srcdir=$(fetch_source curl "$work/src")
  rm -rf "$out"
  cmake -S "$srcdir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX="$out" \
    -DCMAKE_C_FLAGS_MINSIZEREL="$CURL_CFLAGS" "${CURL_OPTIONS[@]}" >"$work/configure.log" 2>&1 \
    || { tail -n 40 "$work/configure.log"; exit 1; }
  cmake --build "$work/build" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }
  cmake --install "$work/build" >/dev/null
  echo "$ver" > "$out/.done"
}

build_lzma() {
  local ver=$1 out=$2
  if [ -f "$out/.done" ]; then echo "[deps] LZMA SDK $ver: cached"; return; fi
  echo "[deps] building the LZMA SDK 7z decoder $ver"
  local work; work=$(mktemp -d); trap 'rm -rf "$work"' RETURN
  local srcdir; srcdir=$(fetch_source 7zip "$work/src")
  rm -rf "$out"; mkdir -p "$out/include" "$out/lib"
  local c="$srcdir/C"
  local objs=() flags
  for f in "${LZMA_FILES[@]}"; do
    [ -f "$c/$f" ] || continue
    flags=$LZMA_CFLAGS
    case "$LZMA_HOT_FILES" in *" $f "*) flags=$LZMA_HOT_CFLAGS ;; esac
    # shellcheck disable=SC2086  # the flags are words
    i686-w64-mingw32-gcc-posix $flags -c "$c/$f" -o "$work/${f%.c}.o"
    objs+=("$work/${f%.c}.o")
  done
  i686-w64-mingw32-ar rcs "$out/lib/liblzmasdk.a" "${objs[@]}"
  cp "$c"/*.h "$out/include/"
  echo "$ver" > "$out/.done"
}

curl_ver=$(src_version curl)
[ -n "$curl_ver" ] || { echo "[deps] no source package for curl (is deb-src enabled?)" >&2; exit 1; }
lzma_ver=$(src_version 7zip)
[ -n "$lzma_ver" ] || { echo "[deps] no source package for 7zip (is deb-src enabled?)" >&2; exit 1; }

if [ "${1:-}" = --print-dirs ]; then
  curl_dir "$curl_ver"
  lzma_dir "$lzma_ver"
  exit 0
fi

build_curl "$curl_ver" "$(curl_dir "$curl_ver")"
build_lzma "$lzma_ver" "$(lzma_dir "$lzma_ver")"
