#!/usr/bin/env bash
# Disk full while unpacking, on a real file system: a small tmpfs, mapped as a Wine
# drive, for the test cases that unpack onto it (UnpackTest.DISABLED_StopsWhenASmallDriveIsFull,
# and TransactionFaults.DISABLED_UpdateOnAFullSmallDriveKeepsTheOldVersion: an update rolled
# back), run under the trace catcher. The drive and the mount are removed however the test ends.
# Exits 77 (skipped) where this machine does not let it mount a file system.
# Usage: diskfull_test.sh BIN_DIR
set -euo pipefail
bin=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/env.sh"
. "$root/scripts/wine-session.sh"

letter=
for candidate in y x w v u t s r; do
  if [ ! -e "$WINEPREFIX/dosdevices/$candidate:" ]; then letter=$candidate; break; fi
done
[ -n "$letter" ] || { echo "no free drive letter in $WINEPREFIX/dosdevices"; exit 1; }
mountpoint=$(mktemp -d /tmp/zul-smalldrive.XXXXXX)
drive="$WINEPREFIX/dosdevices/$letter:"
cleanup() {
  rm -f "$drive"
  umount "$mountpoint" 2>/dev/null || true
  rmdir "$mountpoint"
}
trap cleanup EXIT
# Room for the archive's small files, not for its large text.
if ! mount -t tmpfs -o size=96k,mode=0777 zul-smalldrive "$mountpoint" 2>/dev/null; then
  echo "SKIPPED: mounting a tmpfs is not allowed here (needs root or CAP_SYS_ADMIN)"
  exit 77
fi
ln -s "$mountpoint" "$drive"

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
