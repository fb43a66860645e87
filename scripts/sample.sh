#!/usr/bin/env bash
# Builds the sample product's installer and runs it silently under Wine, showing its
# debug trace, what its scripts printed and its exit code.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/build.sh" >/dev/null
. "$here/env.sh"
. "$here/wine-session.sh"
bin=$ZUL_BUILD/bin
echo "== $bin/SampleSetup.exe /InstallSlience true"
set +e
wine "$bin/tracecatch.exe" "$(winepath -w "$bin/SampleSetup.exe")" /InstallSlience true
code=$?
set -e
echo "== exit code $code"
exit $code
