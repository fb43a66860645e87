#!/usr/bin/env bash
# Disk full while unpacking, on a real file system: a small tmpfs, mapped as a Wine
# drive, for the test cases that unpack onto it (UnpackTest.DISABLED_StopsWhenASmallDriveIsFull,
# and TransactionFaults.DISABLED_UpdateOnAFullSmallDriveKeepsTheOldVersion: an update rolled
# back), run under the trace catcher (see smalldrive.sh).
# Usage: diskfull_test.sh BIN_DIR
set -euo pipefail
bin=$1
. "$(dirname "${BASH_SOURCE[0]}")/smalldrive.sh"
# Room for the archive's small files, not for its large text.
small_drive 96k

set +e
output=$(ZUL_SMALL_DRIVE="${letter^^}:" WINEDEBUG=-all wine "$bin/tracecatch.exe" "$bin/files_tests.exe" \
  --gtest_also_run_disabled_tests \
  --gtest_filter=TransactionFaults.DISABLED_UpdateOnAFullSmallDriveKeepsTheOldVersion:UnpackTest.DISABLED_StopsWhenASmallDriveIsFull 2>&1)
code=$?
set -e
printf '%s\n' "$output"

status=0
if [ $code -ne 0 ] || ! grep -q '\[  PASSED  \] 2 tests' <<<"$output"; then
  echo "a test case failed (exit $code)"
  status=1
fi
# The file that did not fit (the large text) is named with the system's error,
# ERROR_DISK_FULL; the trace catcher prints backslashes doubled.
if ! grep -Eq "Unpacking: writing ${letter^^}:[^ ]*target[^ ]*large\.txt failed with error 112\." <<<"$output"; then
  echo "no trace of the write that failed for want of space"
  status=1
fi
if ! grep -q 'Fun:Lua_UnCompress7z, Description: UnCompress failed.!' <<<"$output"; then
  echo "no trace of the failed unpacking"
  status=1
fi
exit $status
