#!/usr/bin/env bash
# Prints the toolkit's start-to-first-paint time and its full repaint time at 150 % for
# the test skin under Wine, next to the floor: the same milestones of a program that only
# shows one layered window (floor_bench) of the same size. The two run in turns, so that
# both see the same load; the first round is the coldest. The start is measured at a
# display scale of 100 % and of 150 % (the prefix's LogPixels, restored afterwards).
# Run after scripts/build.sh.
#   tests/duilib/duilib_bench.sh [rounds, default 3]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/env.sh"
. "$root/scripts/wine-session.sh"
zip=$(winepath -w "$ZUL_BUILD/tests/duilib/skin.zip")
rounds=${1:-3}
log=$(mktemp)
key='HKCU\Control Panel\Desktop'
restore=$( (wine reg query "$key" /v LogPixels 2>/dev/null || true) | tr -d '\r' | awk '/LogPixels/ {print $3}')
trap 'rm -f "$log"; if [ -n "$restore" ]; then wine reg add "$key" /v LogPixels /t REG_DWORD /d $((restore)) /f >/dev/null;
      else wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1; fi' EXIT
# The test window with its shadow margin: 624 by 484 at 100 %, 936 by 726 at 150 %.
for scale in 100:96:624:484 150:144:936:726; do
  IFS=: read -r percent dpi width height <<<"$scale"
  echo "== display scale $percent %"
  wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  : >"$log"
  for round in $(seq "$rounds"); do
    wine "$ZUL_BUILD/bin/floor_bench.exe" "$width" "$height" | tr -d '\r' | sed "s/^/$round floor|/" >>"$log"
    wine "$ZUL_BUILD/bin/duilib_bench.exe" "$zip" | tr -d '\r' | sed "s/^/$round ours|/" >>"$log"
  done
# Every figure per round, ours next to the floor, then the medians.
python3 - "$log" "$rounds" <<'PY'
import re, statistics, sys
rows, figures = [], {}
for line in open(sys.argv[1]):
    head, _, text = line.rstrip("\n").partition("|")
    found = re.match(r"(.*): (\d+\.\d+) ms$", text)
    if not found:
        continue
    round_, who = head.split()
    name = found.group(1)
    if name not in rows and who == "ours":
        rows.append(name)
    figures.setdefault(name, {}).setdefault(who, {})[int(round_)] = float(found.group(2))
rows += [name for name in figures if name not in rows]
rounds = range(1, int(sys.argv[2]) + 1)
width = max(map(len, rows))
print(f"{'ms: ours / floor':{width}}  " + "  ".join(f"{'round ' + str(r):>15}" for r in rounds) + f"  {'median':>15}")
for name in rows:
    by = figures[name]
    cell = lambda o, f: f"{o:7.1f}/" + (f"{f:7.1f}" if f is not None else f"{'-':>7}") if o is not None else f"{'-':>15}"
    cells = [cell(by.get("ours", {}).get(r), by.get("floor", {}).get(r)) for r in rounds]
    med = lambda who: statistics.median(by[who].values()) if by.get(who) else None
    print(f"{name:{width}}  " + "  ".join(cells) + f"  {cell(med('ours'), med('floor'))}")
PY
done
