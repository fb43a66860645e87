#!/usr/bin/env bash
# Unpacking a payload of a few tens of MB (x86 program images, text, incompressible
# data, many small files), packed as products pack it (solid LZMA2 with the x86
# filter), three ways on this machine:
#   (a) an installer's Lua_UnCompress7z from its "_7Z" resource, under Wine, with the
#       payload's digest checked first, and (a0) the same installer with its digest record
#       hidden, so that it unpacks without the check; (a1) with the recorded digest
#       altered, so that the call returns after the check: the check's own time;
#   (b) the LZMA SDK's own sample extractor (C/Util/7z), cross-built, under the same Wine;
#   (c) native 7zz, the machine's reference.
# Prints times, peak memory and ratios; a benchmark, not a test.
#   scripts/bench-unpack.sh [payload MB, default 40]
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/build.sh" >/dev/null || exit 1
. "$here/env.sh"
. "$here/wine-session.sh"
megabytes=${1:-40}
work=$ZUL_BUILD/bench-unpack
bin=$ZUL_BUILD/bin
rm -rf "$work" && mkdir -p "$work/payload"

echo "== payload of about $megabytes MB"
python3 - "$work/payload" "$megabytes" <<'EOF'
import os, random, shutil, sys
root, total = sys.argv[1], int(sys.argv[2]) << 20
rng = random.Random(2026)
dlls = "/usr/lib/i386-linux-gnu/wine/i386-windows"
os.makedirs(f"{root}/bin")
size = 0
for name in sorted(os.listdir(dlls)):  # x86 program images: 45 %
    if size > total * 45 // 100: break
    shutil.copy(f"{dlls}/{name}", f"{root}/bin/{name}")
    size += os.path.getsize(f"{root}/bin/{name}")
words = "install payload folder archive dictionary window script engine resource".split()
os.makedirs(f"{root}/text")
for i in range(8):  # text: 30 %
    with open(f"{root}/text/log{i}.txt", "w") as f:
        written = 0
        while written < total * 30 // 100 // 8:
            line = f"{i}:{written} " + " ".join(rng.choice(words) for _ in range(12)) + "\n"
            written += f.write(line)
os.makedirs(f"{root}/media")
with open(f"{root}/media/blob.bin", "wb") as f:  # incompressible: 15 %
    f.write(rng.randbytes(total * 15 // 100))
for i in range(3000):  # many small files: the rest
    folder = f"{root}/small/{i % 30:02d}"
    os.makedirs(folder, exist_ok=True)
    with open(f"{folder}/item{i}.json", "w") as f:
        f.write('{"id": %d, "name": "%s", "values": [%s]}\n' % (i, rng.choice(words), ",".join(str(rng.randrange(1000)) for _ in range(300))))
EOF
du -sh --apparent-size "$work/payload" | sed 's/\t.*/ unpacked/'
find "$work/payload" -type f | wc -l | sed 's/$/ files/'

archive=$work/App.7z
(cd "$work/payload" && 7zz a -t7z -m0=BCJ -m1=LZMA2 -ms=on -bso0 -bsp0 "$archive" '*') || exit 1
7zz l -slt "$archive" | grep -m1 '^Method' | sed 's/^/archive: /'
echo "archive: $(stat -c %s "$archive") bytes"
stat -c %s "$archive" >"$work/size"

# (a) An installer whose first event unpacks the payload and reports from inside the process.
target=$work/out-a
mkdir -p "$target"
cat > "$work/config.lua" <<EOF
global_app_id = 0x2E1BE4C
global_install_path = [==[$(winepath -w "$target")]==]
EOF
cat > "$work/script.lua" <<'EOF'
local kernel32 = GLibTab.Kernel32
local ticks = kernel32:Get('GetTickCount', 'uint')
-- PROCESS_MEMORY_COUNTERS: PeakWorkingSetSize at 8, PeakPagefileUsage at 36.
local function Memory()
  local counters = RawBuffer.New(40)
  counters:OffsetSetAsUInt32(0, 40)
  kernel32:Get('K32GetProcessMemoryInfo')(kernel32:Get('GetCurrentProcess', 'ptr')(), counters, 40)
  return counters:OffsetGetAsUInt32(8) / 1048576, counters:OffsetGetAsUInt32(36) / 1048576
end
function ZULSE_BeforeInit()
  local ws, pf = Memory()
  io.write(string.format("a-before peak-working-set=%.1f MB peak-pagefile=%.1f MB\n", ws, pf))
  local start = ticks()
  local unpacked = Lua_UnCompress7z('APP.7Z', global_install_path)
  local elapsed = ticks() - start
  ws, pf = Memory()
  io.write(string.format("a-after unpacked=%s time=%.2f s peak-working-set=%.1f MB peak-pagefile=%.1f MB\n",
                         tostring(unpacked), elapsed / 1000, ws, pf))
  io.flush()
  os.exit(0)
end
EOF
w() { winepath -w "$1"; }
wine "$bin/zulpack.exe" "$(w "$bin/zulinstaller.exe")" "$(w "$work/BenchSetup.exe")" \
  LUA GLOBAL_VAR.LUAC "$(w "$work/config.lua")" LUA INSTSCRIPT.LUAC "$(w "$work/script.lua")" \
  _7Z APP.7Z "$(w "$archive")" || exit 1
# The record's type name in the resource directory (a counted UTF-16 string) renamed:
# the engine then finds no record and unpacks as installers without one do.
python3 - "$work/BenchSetup.exe" "$work/BenchSetupNoDigest.exe" "$work/BenchSetupBadDigest.exe" <<'EOF2'
import sys
data = open(sys.argv[1], "rb").read()
name = b"\x09\x00" + "_7ZSHA256".encode("utf-16-le")
assert data.count(name) == 1, "one digest record type expected"
open(sys.argv[2], "wb").write(data.replace(name, b"\x09\x00" + "_7ZSHA25X".encode("utf-16-le")))
record = data.index(b"ZULD\x01\x00\x00\x00") + 16
open(sys.argv[3], "wb").write(data[:record] + bytes([data[record] ^ 1]) + data[record + 1:])
EOF2

# (b) The SDK's sample extractor, from the same sources as the engine's decoder.
cc=i686-w64-mingw32-gcc-posix
sdk=$ZUL_CACHE/src/7zip/C
$cc -O2 -static -DZ7_PPMD_SUPPORT -I"$sdk" "$sdk/Util/7z/7zMain.c" -L"$ZUL_DEPS/lib" -llzmasdk \
  -o "$work/7zdec.exe" || exit 1

measure() {  # label command...: wall time and the peak resident size of the process
  /usr/bin/time -a -o "$work/$1.log" -f "$1 process: time=%e s max-resident=%M KB" "${@:2}" >>"$work/$1.log" 2>&1
}
# Other work on the machine makes single runs noisy: each way runs $runs times, the
# fastest run counts.
runs=${RUNS:-3}
for run in $(seq "$runs"); do
  rm -rf "$target" "$work/out-b" "$work/out-c" && mkdir -p "$target" "$work/out-b"
  measure a0 wine "$work/BenchSetupNoDigest.exe" /InstallSlience true
  rm -rf "$target" && mkdir -p "$target"
  measure a wine "$work/BenchSetup.exe" /InstallSlience true
  measure a1 wine "$work/BenchSetupBadDigest.exe" /InstallSlience true
  (cd "$work/out-b" && measure b wine "$work/7zdec.exe" x "$(w "$archive")")
  measure c 7zz x -bso0 -bsp0 -o"$work/out-c" "$archive"
done

if diff -r "$work/out-c" "$target" >/dev/null && diff -r "$work/out-c" "$work/out-b" >/dev/null; then
  echo "== the three outputs are identical"
else
  echo "== the outputs differ"
fi
python3 - "$work" "$runs" <<'EOF'
import re, sys
work, runs = sys.argv[1], sys.argv[2]
def figures(label, pattern):
    return [float(x) for x in re.findall(pattern, open(f"{work}/{label}.log").read())]
print(f"== fastest of {runs} runs; peak memory of the process (MB)")
inside = figures("a", r"a-after unpacked=true time=([0-9.]+)")
before = figures("a", r"a-before peak-working-set=([0-9.]+)")
after = figures("a", r"a-after .*?peak-working-set=([0-9.]+)")
pagefile = figures("a", r"a-after .*?peak-pagefile=([0-9.]+)")
pagefile_before = figures("a", r"a-before .*?peak-pagefile=([0-9.]+)")
process = {label: min(figures(label, rf"{label} process: time=([0-9.]+)")) for label in "abc"}
resident = {label: max(figures(label, r"max-resident=([0-9]+)")) / 1024 for label in "abc"}
print(f"(a) installer:     unpacking {min(inside):.2f} s (process {process['a']:.2f} s); "
      f"PeakWorkingSetSize {max(before):.1f} before, {max(after):.1f} after; "
      f"PeakPagefileUsage {max(pagefile_before):.1f} before, {max(pagefile):.1f} after")
unchecked = figures("a0", r"a-after unpacked=true time=([0-9.]+)")
print(f"(a0) no digest:    unpacking {min(unchecked):.2f} s (process "
      f"{min(figures('a0', r'a0 process: time=([0-9.]+)')):.2f} s); the digest check adds "
      f"{min(inside) - min(unchecked):.2f} s, {100 * (min(inside) - min(unchecked)) / min(unchecked):.1f} % of the unpacking")
check = figures("a1", r"a-after unpacked=false time=([0-9.]+)")
print(f"(a1) check alone:  {min(check):.2f} s (refused after hashing {int(open(f'{work}/size').read())} bytes), "
      f"{100 * min(check) / min(unchecked):.1f} % of the unpacking without it")
print(f"(b) SDK extractor: process {process['b']:.2f} s; max resident {resident['b']:.1f}")
print(f"(c) native 7zz:    process {process['c']:.2f} s; max resident {resident['c']:.1f}")
print(f"ratios: (a)/(b) {min(inside) / process['b']:.2f} unpacking, {process['a'] / process['b']:.2f} processes; "
      f"(a)/(c) {min(inside) / process['c']:.2f} unpacking")
EOF
