#!/usr/bin/env bash
# Orvanta's update on a small drive that fills up (ProductUpdate.DISABLED_UpdateOnAFull
# SmallDriveLeavesThePreviousVersion): a tmpfs of 12 MiB mapped as a Wine drive (see
# tests/files/smalldrive.sh), room for the user's file of 4 MiB and one version of the
# product (5 MiB), not for two.
# Usage: diskfull_test.sh BIN_DIR
set -euo pipefail
bin=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/env.sh"
. "$root/scripts/wine-session.sh"
. "$root/tests/files/smalldrive.sh"
small_drive 12m

set +e
output=$(ZUL_SMALL_DRIVE="${letter^^}:" WINEDEBUG=-all wine "$bin/product_tests.exe" --gtest_also_run_disabled_tests \
  --gtest_filter=ProductUpdate.DISABLED_UpdateOnAFullSmallDriveLeavesThePreviousVersion 2>&1)
code=$?
set -e
printf '%s\n' "$output"
if [ $code -ne 0 ] || ! grep -q '\[  PASSED  \] 1 test' <<<"$output"; then
  echo "the test case failed (exit $code)"
  exit 1
fi
