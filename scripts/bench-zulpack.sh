#!/usr/bin/env bash
# The unpack time of an installer made by "zulpack build" from a product folder of about
# MiB mebibytes (x86 program images, text, incompressible data), against the same installer
# whose payload holds the same files in one LZMA2 block (7zz, dictionary 4 MiB, no block
# cut), which the engine decodes on one thread, and the same files packed by 7zz as
# zul_add_payload packs them (4 MiB blocks). Each installer's first event unpacks the
# payload and prints the time it took, measured inside the process; a floor, the same
# engine whose first event only exits, runs in the same rounds (wall times). Rounds are
# interleaved; the fastest of RUNS (default 3) counts. A benchmark, not a test.
#   scripts/bench-zulpack.sh [MiB]   (default 200)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/env.sh"
. "$here/wine-session.sh"
megabytes=${1:-200}
runs=${RUNS:-3}
bin=$ZUL_BUILD/bin
# The product folder of zulpack's tests (it brings w PATH, and a $work that goes at the end:
# this benchmark's, in the build folder, in place of the fixture's own).
. "$here/../tests/product/zulpackfixture.sh" "$here/.." "$ZUL_BUILD"
rmdir "$work"
work=$ZUL_BUILD/bench-zulpack
rm -rf "$work" && mkdir -p "$work"
product=$work/product
make_product "$product"
target=$work/target
cat >"$product/INSTSCRIPT.lua" <<EOF
local ticks = GLibTab.Kernel32:Get('GetTickCount', 'uint')
function ZULSE_BeforeInit()
  if bench_idle then os.exit(0) end
  local start = ticks()
  local unpacked = Lua_UnCompress7z('APP.7Z', [==[$(w "$target")]==])
  io.write(string.format("unpacked=%s time=%.2f s\n", tostring(unpacked), (ticks() - start) / 1000))
  io.flush()
  os.exit(0)
end
EOF
python3 - "$product/payload" "$megabytes" <<'EOF'
import os, random, shutil, sys
root, total = sys.argv[1], int(sys.argv[2]) << 20
rng = random.Random(24)
dlls = "/usr/lib/i386-linux-gnu/wine/i386-windows"
size, copy = 0, 0
while size < total // 2:  # program images: half, copies of Wine's DLLs in folders of their own
    copy += 1
    for name in sorted(os.listdir(dlls)):
        if size >= total // 2: break
        os.makedirs(f"{root}/bin{copy}", exist_ok=True)
        shutil.copy(f"{dlls}/{name}", f"{root}/bin{copy}/{name}")
        size += os.path.getsize(f"{dlls}/{name}")
words = "product window payload archive engine block thread install script skin".split()
os.makedirs(f"{root}/text", exist_ok=True)
with open(f"{root}/text/notes.txt", "w") as f:  # text: a third
    while size < total * 5 // 6:
        size += f.write(" ".join(rng.choice(words) for _ in range(16)) + "\n")
with open(f"{root}/text/data.bin", "wb") as f:  # incompressible: the rest
    f.write(rng.randbytes(total - size))
EOF
echo "folder: $(du -sm --apparent-size "$product/payload" | cut -f1) MiB, $(find "$product/payload" -type f | wc -l) files"

start=$(date +%s.%N)
wine "$bin/zulpack.exe" build "$(w "$product")" "$(w "$work/Blocks.exe")"
echo "zulpack build: $(echo "$(date +%s.%N) - $start" | bc) s"
# The same files in one block: the built payload unpacked and packed again.
7zz e -tPE -bso0 -y -o"$work/out" "$work/Blocks.exe" .rsrc/0/_7Z/APP.7Z >/dev/null
python3 -c "import sys; d=bytearray(open(sys.argv[1],'rb').read()); d[0],d[1]=d[1],d[0]; open(sys.argv[2],'wb').write(d)" \
  "$work/out/APP.7Z" "$work/Blocks.7z"
7zz x -bso0 -o"$work/files" "$work/Blocks.7z"
(cd "$work/files" && 7zz a -t7z -m0=BCJ -m1=LZMA2:d=4m:c=1g -ms=on -bso0 -bsp0 "$work/One.7z" '*')
start=$(date +%s.%N)
(cd "$work/files" && 7zz a -t7z -m0=BCJ -m1=LZMA2:d=4m:c=4m -ms=on -bso0 -bsp0 "$work/Sevenzip.7z" '*')
echo "7zz, as zul_add_payload packs: $(echo "$(date +%s.%N) - $start" | bc) s"
for archive in Blocks One Sevenzip; do echo "$archive.7z: $(stat -c %s "$work/$archive.7z") bytes"; done
7zz e -tPE -bso0 -y -o"$work/out" "$work/Blocks.exe" .rsrc/0/LUA/GLOBAL_VAR.LUAC .rsrc/0/LUA/INSTSCRIPT.LUAC >/dev/null
for archive in One Sevenzip; do
  wine "$bin/zulpack.exe" "$(w "$bin/zulinstaller.exe")" "$(w "$work/$archive.exe")" LUA GLOBAL_VAR.LUAC \
    "$(w "$work/out/GLOBAL_VAR.LUAC")" LUA INSTSCRIPT.LUAC "$(w "$work/out/INSTSCRIPT.LUAC")" _7Z APP.7Z "$(w "$work/$archive.7z")"
done
printf 'bench_idle = true\n' | cat "$product/GLOBAL_VAR.lua" - >"$work/idle.lua"
wine "$bin/zulpack.exe" "$(w "$bin/zulinstaller.exe")" "$(w "$work/Floor.exe")" LUA GLOBAL_VAR.LUAC \
  "$(w "$work/idle.lua")" LUA INSTSCRIPT.LUAC "$(w "$work/out/INSTSCRIPT.LUAC")"

for run in $(seq "$runs"); do
  for installer in Blocks One Sevenzip Floor; do
    rm -rf "$target" && mkdir -p "$target"
    /usr/bin/time -f "$installer wall=%e" -a -o "$work/wall.log" \
      wine "$work/$installer.exe" /InstallSlience true | tr -d '\r' | sed "s/^/$installer /" >>"$work/unpack.log"
  done
done
python3 - "$work" "$runs" <<'EOF'
import re, sys
work, runs = sys.argv[1], sys.argv[2]
def fastest(log, name, key):
    values = [float(m.group(1)) for line in open(f"{work}/{log}") if line.startswith(name + " ")
              for m in [re.search(key + r"=([\d.]+)", line)] if m]
    return min(values) if values else float("nan")
blocks, one, sevenzip = (fastest("unpack.log", name, "time") for name in ("Blocks", "One", "Sevenzip"))
print(f"unpack time inside the installer, fastest of {runs}: zulpack build (4 MiB blocks) {blocks:.2f} s, "
      f"one block {one:.2f} s (one block / zulpack build: {one / blocks:.2f}), 7zz in 4 MiB blocks {sevenzip:.2f} s")
walls = {name: fastest("wall.log", name, "wall") for name in ("Blocks", "One", "Sevenzip", "Floor")}
print("wall time: " + ", ".join(f"{name} {value:.2f} s" for name, value in walls.items()) +
      f"; above the floor: blocks {walls['Blocks'] - walls['Floor']:.2f} s, one block {walls['One'] - walls['Floor']:.2f} s")
print("unpacked: " + ", ".join(sorted({l.split()[1] for l in open(f"{work}/unpack.log") if "unpacked=" in l})))
EOF
