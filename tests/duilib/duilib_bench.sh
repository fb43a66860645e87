#!/usr/bin/env bash
# Prints the toolkit's start-to-first-paint time and its full repaint time at 150 % for
# the test skin under Wine, next to the floor: the same milestones of a program that only
# shows one layered window (floor_bench). The two run in turns, so that both see the same
# load; the first round is the coldest. Run after scripts/build.sh.
#   tests/duilib/duilib_bench.sh [rounds, default 3]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/env.sh"
. "$root/scripts/wine-session.sh"
zip=$(winepath -w "$ZUL_BUILD/tests/duilib/skin.zip")
rounds=${1:-3}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for round in $(seq "$rounds"); do
  wine "$ZUL_BUILD/bin/floor_bench.exe" | tr -d '\r' | sed "s/^/$round floor|/" >>"$log"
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
