#!/usr/bin/env bash
# Orvanta's update on a small drive that fills up (ProductUpdate.DISABLED_UpdateOnAFull
# SmallDriveLeavesThePreviousVersion): a tmpfs of 12 MiB mapped as a Wine drive (see
# tests/files/smalldrive.sh), room for the user's file of 4 MiB and one version of the
# product (5 MiB), not for two.
# Usage: diskfull_test.sh BIN_DIR
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../files/smalldrive.sh"
small_drive 12m
log=$(mktemp /tmp/zul-productdiskfull.XXXXXX)
ZUL_SMALL_DRIVE="${letter^^}:" WINEDEBUG=-all wine "$1/product_tests.exe" --gtest_also_run_disabled_tests \
  --gtest_filter=ProductUpdate.DISABLED_UpdateOnAFullSmallDriveLeavesThePreviousVersion 2>&1 | tee "$log"
# The case ran (a filter that matches nothing passes too).
status=0
grep -q '\[  PASSED  \] 1 test' "$log" || status=1
rm -f "$log"
exit $status
