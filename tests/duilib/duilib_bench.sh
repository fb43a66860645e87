#!/usr/bin/env bash
# Prints the toolkit's start-to-first-paint time (cold, then warm) and its full repaint
# time at 150 % for the test skin under Wine. Run after scripts/build.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/env.sh"
. "$root/scripts/wine-session.sh"
zip=$(winepath -w "$ZUL_BUILD/tests/duilib/skin.zip")
for run in cold warm warm; do
  echo "-- $run"
  wine "$ZUL_BUILD/bin/duilib_bench.exe" "$zip"
done
