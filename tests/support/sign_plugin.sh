#!/bin/sh
# Signs a copy of the test plug-in with a self-signed code-signing
# certificate made for this run: loader_test's trusted file.  Wine's trust
# service accepts any valid signature, whatever its root.
# Usage: sign_plugin.sh PLUGIN.dll OUTPUT_DIRECTORY
set -eu
plugin=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out/plugin_signed.dll"
openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem"
openssl req -x509 -key "$work/key.pem" -out "$work/cert.pem" -days 2 -subj "/CN=zel test signer" \
    -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$plugin" -out "$out/plugin_signed.dll"
