#!/usr/bin/env bash
# Signing a packed installer with Authenticode as the README says: a test certificate
# made with openssl, the sample installer signed with osslsigncode; osslsigncode verify
# accepts it, the signed installer installs silently, and zulpack refuses to write into it.
# Usage: signing_test.sh BIN_DIR
set -euo pipefail
bin=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/env.sh"
. "$root/scripts/wine-session.sh" >/dev/null
work=$(mktemp -d)
shell=
cleanup() {
  [ -n "$shell" ] && kill "$shell" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
w() { winepath -w "$1"; }
fail() { echo "FAILED: $*"; exit 1; }

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=zulsetup test signer" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Sample product" -h sha256 \
  -in "$bin/SampleSetup.exe" -out "$work/SignedSetup.exe" >/dev/null
osslsigncode verify -CAfile "$work/cert.pem" "$work/SignedSetup.exe" >"$work/verify.txt" 2>&1 \
  || { cat "$work/verify.txt"; fail "osslsigncode verify refused the signed installer"; }
grep -q '^Signature verification: ok' "$work/verify.txt" || fail "no verified signature"
echo "signed and verified"

# The packer refuses the signed file, as engine and as output, and leaves it as it was.
before=$(sha256sum <"$work/SignedSetup.exe")
echo 'x = 1' >"$work/x.lua"
for output in "$work/Repacked.exe" "$work/SignedSetup.exe"; do
  set +e
  message=$(wine "$bin/zulpack.exe" "$(w "$work/SignedSetup.exe")" "$(w "$output")" LUA X "$(w "$work/x.lua")" 2>&1)
  code=$?
  set -e
  [ $code -ne 0 ] || fail "zulpack wrote into a signed file"
  case $message in
    *"is signed; writing resources into it would break its signature."*"sign the packed installer last."*) ;;
    *) fail "zulpack's message: $message" ;;
  esac
done
[ ! -e "$work/Repacked.exe" ] || fail "zulpack made an output from a signed engine"
[ "$(sha256sum <"$work/SignedSetup.exe")" = "$before" ] || fail "the signed installer changed"
osslsigncode verify -CAfile "$work/cert.pem" "$work/SignedSetup.exe" >/dev/null 2>&1 || fail "signature broken"
echo "zulpack refused: $message"

# The signed installer installs silently (a stand-in shell window up, as for the sample).
wine "$bin/windowhost.exe" --shell --ignore-close --timeout 120000 &
shell=$!
sleep 2
local_appdata=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
target=$(winepath -u "$local_appdata\\SampleApp")
rm -rf "$target"
set +e
wine "$bin/tracecatch.exe" --timeout 120000 "$(w "$work/SignedSetup.exe")" /InstallSlience true >"$work/run.txt" 2>&1
code=$?
set -e
[ $code -eq 0 ] || { cat "$work/run.txt"; fail "the signed installer exited with $code"; }
grep -q 'ZULSE_OnInstall: payload unpacked true' "$work/run.txt" || { cat "$work/run.txt"; fail "payload not unpacked"; }
[ "$(find "$target" -type f | wc -l)" -gt 0 ] || fail "nothing installed in $target"
echo "the signed installer installed $(find "$target" -type f | wc -l) files"
