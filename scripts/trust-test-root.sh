#!/usr/bin/env bash
# Adds the TEST root certificate (tests/fixtures/signing/test-root.crt) to the trusted root store
# of a Wine prefix (the machine's "Root" store in its registry), so that programs signed with
# scripts/sign-test-package.sh pass the signature check there. Test prefixes only.
#   scripts/trust-test-root.sh WINEPREFIX
set -euo pipefail
if [ $# -ne 1 ]; then echo "usage: $0 WINEPREFIX" >&2; exit 2; fi
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=$1
crt=${ORVANE_TEST_ROOT:-$here/tests/fixtures/signing/test-root.crt}
der=$(mktemp); reg=$(mktemp --suffix=.reg)
trap 'rm -f "$der" "$reg"' EXIT
openssl x509 -in "$crt" -outform DER -out "$der"
sha1=$(sha1sum "$der" | cut -d' ' -f1 | tr a-f A-F)
len=$(stat -c %s "$der")
le32() { printf '%02x,%02x,%02x,%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
# The store's serialized form of one certificate: property 32 (the encoded certificate), encoding 1
# (X.509 ASN), its length, then the DER bytes.
hex="$(le32 32),$(le32 1),$(le32 "$len"),$(xxd -p "$der" | tr -d '\n' | sed 's/../&,/g; s/,$//')"
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s]\r\n' "$sha1"
  printf '"Blob"=hex:%s\r\n' "$hex"
} > "$reg"
WINEPREFIX="$prefix" WINEDEBUG=-all wine regedit /S "$(WINEPREFIX="$prefix" winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1
