#!/usr/bin/env bash
# Prints start-up figures of a silent install under Wine: the engine's size, the time
# from process creation to ZULSE_BeforeInit and to the end of ZULSE_AfterComplete (the
# script's os.clock(), which counts from process creation), and the wall time of the
# whole `wine` command. Usage: startup_bench.sh [RUNS]   (after scripts/build.sh)
set -euo pipefail
runs=${1:-10}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/env.sh"
# The display; its server start fails harmlessly when one runs already.
. "$root/scripts/wine-session.sh" || true
bin=$ZUL_BUILD/bin
work=$(mktemp -d /tmp/e2e_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

printf 'global_app_id = %d\n' $((0x2E30000 + $$)) > "$work/config.lua"
cat > "$work/script.lua" <<'LUA'
function ZULSE_BeforeInit() io.write(string.format("init %.0f\n", os.clock() * 1000)) end
function ZULSE_AfterComplete() io.write(string.format("done %.0f\n", os.clock() * 1000)) io.flush() end
LUA
w() { winepath -w "$1"; }
wine "$bin/zulpack.exe" "$(w "$bin/zulinstaller.exe")" "$(w "$work/setup.exe")" \
  LUA GLOBAL_VAR.LUAC "$(w "$work/config.lua")" LUA INSTSCRIPT.LUAC "$(w "$work/script.lua")"

echo "engine size: $(stat -c %s "$bin/zulinstaller.exe") bytes"
echo "run  to-BeforeInit-ms  to-end-of-AfterComplete-ms  wall-ms"
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  out=$(wine "$work/setup.exe" /InstallSlience true)
  wall=$((($(date +%s%N) - start) / 1000000))
  init=$(sed -n 's/^init //p' <<<"$out")
  done=$(sed -n 's/^done //p' <<<"$out")
  printf '%3d  %17s  %26s  %7d\n' "$i" "$init" "$done" "$wall"
done
