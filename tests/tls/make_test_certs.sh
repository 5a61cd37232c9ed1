#!/bin/bash
# Makes a test certificate authority and a certificate for 127.0.0.1 and
# localhost signed by it, for the TLS service double, in folder $1:
#   ca.pem, server.pem, server.key, and trust/ca-certificates.crt (the
#   authority alone, as a system bundle folder that tests mount in place of
#   the system's own). Made fresh at build time; no key is kept in the sources.
set -euo pipefail
out="$1"
mkdir -p "$out/trust"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
curve=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${curve[@]}" -keyout "$work/ca.key" -out "$work/ca.pem" -days 3650 \
  -subj "/CN=Quorvane test authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req "${curve[@]}" -keyout "$work/server.key" -out "$work/server.csr" \
  -subj "/CN=127.0.0.1" 2>/dev/null
cat >"$work/ext" <<'EXT'
subjectAltName=IP:127.0.0.1,DNS:localhost
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
EXT
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 3650 -extfile "$work/ext" -out "$work/server.pem" 2>/dev/null
cp "$work/ca.pem" "$work/server.pem" "$work/server.key" "$out/"
cp "$work/ca.pem" "$out/trust/ca-certificates.crt"
