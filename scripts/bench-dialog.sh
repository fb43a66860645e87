#!/usr/bin/env bash
# Figures of the install dialog under Wine (a benchmark, not a test), at 100 % and
# 150 % display scale:
#   - start of the installer to its first view on screen (first run, then warm runs);
#   - the slowest answer of the dialog to a message while it installs a payload of
#     about 200 MiB (half incompressible, half text; LZMA2 like products pack), asked
#     every 10 ms from another process, and the install's time.
# Each next to the floor, floor_bench (one layered window and its message loop): its
# start in turns with the installer's, its answers during the same install.
# The payload is made here, once, under the build folder; nothing big is committed.
#   scripts/bench-dialog.sh [payload MiB, default 200]
#   scripts/bench-dialog.sh --start-only [start runs, default 3]: the start-up alone
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/env.sh"
[ -f "$ZUL_BUILD/build.ninja" ] || "$here/build.sh" >/dev/null || exit 1
. "$here/wine-session.sh"
cmake --build "$ZUL_BUILD" --target dialog_bench >/dev/null || exit 1
runs=3
if [ "${1:-}" = --start-only ]; then
  archive=--start-only
  runs=${2:-3}
else
  mebibytes=${1:-200}
  work=$ZUL_BUILD/bench-dialog
  archive=$work/payload-$mebibytes.7z
  mkdir -p "$work"
fi
if [ "$archive" != --start-only ] && [ ! -f "$archive" ]; then
  echo "== making a payload of $mebibytes MiB"
  rm -rf "$work/tree" && mkdir -p "$work/tree/payload"
  python3 - "$work/tree/payload" "$mebibytes" <<'PY'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2]) << 20
rng = random.Random(2026)
words = "install payload folder archive dictionary window script engine resource".split()
for i in range(16):  # incompressible: half
    with open(f"{root}/data{i:02}.bin", "wb") as f:
        f.write(rng.randbytes(total // 2 // 16))
for i in range(16):  # text: half
    with open(f"{root}/text{i:02}.txt", "w") as f:
        written = 0
        while written < total // 2 // 16:
            line = " ".join(rng.choice(words) for _ in range(12)) + "\n"
            f.write(line)
            written += len(line)
PY
  (cd "$work/tree" && 7zz a -t7z -m0=lzma2 -mx=3 -bso0 -bsp0 "$archive" payload) || exit 1
  rm -rf "$work/tree"
fi
[ "$archive" = --start-only ] || ls -l "$archive" | awk '{printf "payload archive: %.1f MiB\n", $5 / 1048576}'

key='HKCU\Control Panel\Desktop'
restore=$( (wine reg query "$key" /v LogPixels 2>/dev/null || true) | tr -d '\r' | awk '/LogPixels/ {print $3}')
trap 'if [ -n "$restore" ]; then wine reg add "$key" /v LogPixels /t REG_DWORD /d $((restore)) /f >/dev/null;
      else wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1; fi' EXIT
for scale in 100:96 150:144; do
  echo "== display scale ${scale%%:*} %"
  wine reg add "$key" /v LogPixels /t REG_DWORD /d "${scale##*:}" /f >/dev/null
  [ "$archive" = --start-only ] && payload=$archive || payload=$(winepath -w "$archive")
  wine "$ZUL_BUILD/bin/dialog_bench.exe" "$payload" "$runs" 2>&1 | tr -d '\r' | grep -v "^$"
done
