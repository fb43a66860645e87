#!/usr/bin/env bash
# Builds the sample product's installer and runs it silently under Wine, showing its
# debug trace, what its scripts printed and its exit code.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/build.sh" >/dev/null
. "$here/env.sh"
. "$here/wine-session.sh"
bin=$ZUL_BUILD/bin

# Wine starts no desktop shell; the installer runs the new client with the shell's
# token, so a stand-in shell window stays up for the run.
wine "$bin/windowhost.exe" --shell --ignore-close --timeout 120000 &
shell=$!
trap 'kill $shell 2>/dev/null || true' EXIT
sleep 2

echo "== $bin/SampleSetup.exe /InstallSlience true"
set +e
wine "$bin/tracecatch.exe" --timeout 120000 "$(winepath -w "$bin/SampleSetup.exe")" /InstallSlience true
code=$?
set -e
echo "== exit code $code"
local_appdata=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
target=$(winepath -u "$local_appdata\\SampleApp" 2>/dev/null || true)
if [ -d "$target" ]; then
  echo "== installed in $target:"
  (cd "$target" && find . -type f | sort)
fi
exit $code
