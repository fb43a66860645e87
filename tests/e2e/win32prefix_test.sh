#!/usr/bin/env bash
# On a 32-bit Windows the installer shows "目前只支持64位Windows操作系统！" and exits with 4 (unsupported system),
# without asking for the log's removal at the next restart.
# Runs in a WINEARCH=win32 prefix of its own under $ZUL_CACHE, made here on first use.
# Usage: win32prefix_test.sh BIN_DIR INSTALLER
set -euo pipefail
bin=$1
installer=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/env.sh"
# The display; its server start fails harmlessly when one runs already.
. "$root/scripts/wine-session.sh" || true

export WINEPREFIX=$ZUL_CACHE/wine32 WINEARCH=win32
mkdir -p "$ZUL_CACHE"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.zul-ready" ]; then
    rm -rf "$WINEPREFIX"
    start=$(date +%s)
    wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.zul-ready"
    echo "made the 32-bit prefix in $(($(date +%s) - start)) s"
  fi
) 9>"$ZUL_CACHE/wine32.lock"
# This prefix's own session for the two programs below, stopped when the test ends.
trap 'wineserver -k 2>/dev/null || true' EXIT
. "$root/scripts/wine-session.sh"

wine "$installer" &
setup=$!
set +e
box=$(wine "$bin/windriver.exe" --timeout 60000 --button OK)
driver=$?
wait $setup
code=$?
set -e

expected=$'caption=提示\ntext=目前只支持64位Windows操作系统！'
status=0
if [ $driver -ne 0 ] || [ "$box" != "$expected" ]; then
  printf 'box (driver exit %d):\n%s\nexpected:\n%s\n' "$driver" "$box" "$expected"
  status=1
fi
if [ $code -ne 4 ]; then
  echo "installer exit code $code, expected 4"
  status=1
fi
# A refusal before the run asks for no removal of the log at the next restart (only
# refused runs ever happen in this prefix).
pending=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null || true)
if grep -qi 'Install\.log' <<<"$pending"; then
  printf 'the log removal was asked for:\n%s\n' "$pending"
  status=1
fi
exit $status
