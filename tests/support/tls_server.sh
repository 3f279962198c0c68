#!/bin/sh
# HTTPS servers on 127.0.0.1 for the transport tests (see tls_server.h; started by the Windows
# test program, which Wine lets start Unix programs).
#   tls_server.sh <work folder> <max seconds>
# Makes two test roots ("trusted" - the test adds it to the trust store - and "untrusted") and
# three server certificates with openssl, then runs one `openssl s_server -HTTP` per certificate
# with a free port, serving files from <work folder>/www (each file holds a complete HTTP answer):
#   good      localhost, issued by the trusted root
#   stranger  localhost, issued by the untrusted root
#   misnamed  other.invalid, issued by the trusted root
# Writes "ports" (name=port lines) once all listen. Ends the servers when the file "stop"
# appears or after <max seconds>, then writes "stopped".
set -u
dir=$1
life=${2:-120}
cd "$dir" || exit 1
exec >"$dir/helper.log" 2>&1 </dev/null
mkdir -p www

root() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" || exit 1
}
leaf() {  # name issuer dns-name
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$3" || exit 1
  printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nkeyUsage=digitalSignature,keyEncipherment\n' \
    "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -out "$1.pem" -days 2 \
    -extfile "$1.ext" || exit 1
}

root trusted "Orvane Test Trusted Root"
root untrusted "Orvane Test Untrusted Root"
leaf good trusted localhost
leaf stranger untrusted localhost
leaf misnamed trusted other.invalid

pids=""
for name in good stranger misnamed; do
  (cd www && exec openssl s_server -accept 127.0.0.1:0 -cert "../$name.pem" -key "../$name.key" -HTTP) \
    >"$name.out" 2>&1 &
  pids="$pids $!"
done

stop_all() {
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null
  touch stopped
  exit 0
}
trap stop_all TERM INT

: >ports.tmp
for name in good stranger misnamed; do
  port=""
  tries=0
  while [ -z "$port" ] && [ $tries -lt 200 ]; do
    port=$(sed -n 's/^ACCEPT 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$name.out" | head -n 1)
    [ -n "$port" ] || sleep 0.05
    tries=$((tries + 1))
  done
  [ -n "$port" ] || stop_all
  echo "$name=$port" >>ports.tmp
done
mv ports.tmp ports

ticks=0
while [ ! -e stop ] && [ $ticks -lt $((life * 10)) ]; do
  sleep 0.1
  ticks=$((ticks + 1))
done
stop_all
