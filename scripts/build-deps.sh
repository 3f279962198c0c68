#!/usr/bin/env bash
# Builds the third-party libraries that Debian does not ship for mingw-w64:
#   - a static libcurl with the Schannel TLS back-end (HTTP/HTTPS only), built for size and without
#     what the installer never uses (cookies, MIME, netrc, DoH, alt-svc, HSTS, the progress meter);
#     proxies, HTTP authentication and curl's error texts stay,
#   - the LZMA SDK's C 7z decoder (from the 7zip source package).
# Both come from Debian's source packages (apt-get source) and land in a cache
# folder outside the clone, keyed by the source version; a present build is reused.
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

build_curl() {
  local ver; ver=$(src_version curl)
  [ -n "$ver" ] || { echo "[deps] no source package for curl (is deb-src enabled?)" >&2; exit 1; }
  local out="$cache/curl-$ver-i686-schannel-r2"
  if [ -f "$out/.done" ]; then echo "[deps] libcurl $ver: cached"; return; fi
  echo "[deps] building libcurl $ver (Schannel, static)"
  local work; work=$(mktemp -d); trap 'rm -rf "$work"' RETURN
  local srcdir; srcdir=$(fetch_source curl "$work/src")
  rm -rf "$out"
  cmake -S "$srcdir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX="$out" \
    -DCMAKE_C_FLAGS_MINSIZEREL="-Os -DNDEBUG -ffunction-sections -fdata-sections" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DHTTP_ONLY=ON \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_USE_LIBPSL=OFF -DENABLE_MANUAL=OFF -DENABLE_UNICODE=OFF \
    -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_DOH=ON \
    -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_PROGRESS_METER=ON \
    -DCURL_DISABLE_GETOPTIONS=ON >"$work/configure.log" 2>&1 \
    || { tail -n 40 "$work/configure.log"; exit 1; }
  cmake --build "$work/build" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }
  cmake --install "$work/build" >/dev/null
  echo "$ver" > "$out/.done"
}

build_lzma() {
  local ver; ver=$(src_version 7zip)
  [ -n "$ver" ] || { echo "[deps] no source package for 7zip (is deb-src enabled?)" >&2; exit 1; }
  local out="$cache/lzmasdk-$ver-i686-r2"
  if [ -f "$out/.done" ]; then echo "[deps] LZMA SDK $ver: cached"; return; fi
  echo "[deps] building the LZMA SDK 7z decoder $ver"
  local work; work=$(mktemp -d); trap 'rm -rf "$work"' RETURN
  local srcdir; srcdir=$(fetch_source 7zip "$work/src")
  rm -rf "$out"; mkdir -p "$out/include" "$out/lib"
  local c="$srcdir/C"
  local files=(7zAlloc.c 7zArcIn.c 7zBuf.c 7zBuf2.c 7zCrc.c 7zCrcOpt.c 7zDec.c 7zStream.c
               Bcj2.c Bra.c Bra86.c BraIA64.c CpuArch.c Delta.c Lzma2Dec.c LzmaDec.c
               Ppmd7.c Ppmd7Dec.c Md5.c)
  local objs=()
  for f in "${files[@]}"; do
    [ -f "$c/$f" ] || continue
    i686-w64-mingw32-gcc-posix -O2 -c "$c/$f" -o "$work/${f%.c}.o" -D_7ZIP_ST -DZ7_ST
    objs+=("$work/${f%.c}.o")
  done
  i686-w64-mingw32-ar rcs "$out/lib/liblzmasdk.a" "${objs[@]}"
  cp "$c"/*.h "$out/include/"
  echo "$ver" > "$out/.done"
}

build_curl
build_lzma
