#!/usr/bin/env bash
# Signs a Windows program with the TEST code-signing leaf (tests/fixtures/signing/), for the tests,
# the demo and the stand-in setup. Never used for anything shipped.
#   scripts/sign-test-package.sh IN OUT
# ORVANE_SIGN_CERT / ORVANE_SIGN_KEY pick another certificate and key (the tests' foreign signer).
set -euo pipefail
if [ $# -ne 2 ]; then echo "usage: $0 IN OUT" >&2; exit 2; fi
here=$(cd "$(dirname "$0")/.." && pwd)
cert=${ORVANE_SIGN_CERT:-$here/tests/fixtures/signing/test-leaf.crt}
key=${ORVANE_SIGN_KEY:-$here/tests/fixtures/signing/test-leaf.key}
in=$1 out=$2
tmp="$out.signing.$$"
rm -f "$tmp"
# No time stamp: the tests run offline.
osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Orvane test package" -in "$in" -out "$tmp" >/dev/null
mv -f "$tmp" "$out"
