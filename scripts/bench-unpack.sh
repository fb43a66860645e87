#!/usr/bin/env bash
# Unpacking payloads of several sizes (x86 program images, text, incompressible data,
# many small files), packed as zul_add_payload packs them, three ways on this machine,
# run side by side in one loop:
#   (a) a silent installer whose first event runs Lua_UnCompress7z on its "_7Z"
#       resource, under Wine, with the payload's digest checked first; it reports its
#       own unpacking time and its peak resident (PeakWorkingSetSize) and private
#       (PeakPagefileUsage) memory from inside the process;
#   (b) the LZMA SDK's own sample extractor (C/Util/7z), cross-built, under the same Wine;
#   (c) native `7zz x`, the machine's reference;
# and the floor under the same harness (Wine, and qemu where 32-bit code is emulated):
#   (e) a program that does nothing but report its own memory,
#   (f) an installer without payload whose first event does nothing but report,
# so that what the installer uses above them is visible.
# With DIGEST_FIGURES=1 also (a0) the installer with its digest record hidden (no check)
# and (a1) with the recorded digest altered (the check's own time).
# Prints times, peak memory, ratios and the largest payload that installed; a
# benchmark, not a test.
#   scripts/bench-unpack.sh [payload MiB ...]   (default: 50 200 1000)
#   RUNS=n (default 3, the fastest run counts); METHODS="7zz switches" (default: the
#   packer's, as zul_add_payload makes payloads)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/env.sh"
"$here/setup.sh" >/dev/null || exit 1
. "$here/wine-session.sh"
# Only the two programs the figures need are brought up to date.
[ -f "$ZUL_BUILD/build.ninja" ] || "$here/build.sh" >/dev/null || exit 1
cmake --build "$ZUL_BUILD" --target zulinstaller zulpack >/dev/null || exit 1
sizes=${*:-50 200 1000}
# zul_add_payload's default switches.
methods=${METHODS:-$(sed -n 's/^ *set(A_METHODS \(.*\))$/\1/p' "$here/../cmake/Installer.cmake")}
runs=${RUNS:-3}
bin=$ZUL_BUILD/bin
root=$ZUL_BUILD/bench-unpack
mkdir -p "$root"
w() { winepath -w "$1"; }

# (b) The SDK's sample extractor, from the same sources as the engine's decoder.
cc=i686-w64-mingw32-gcc-posix
sdk=$ZUL_CACHE/src/7zip/C
$cc -O2 -static -DZ7_PPMD_SUPPORT -I"$sdk" "$sdk/Util/7z/7zMain.c" -L"$ZUL_DEPS/lib" -llzmasdk \
  -o "$root/7zdec.exe" || exit 1
# (e) The do-nothing program.
cat > "$root/floor.c" <<'EOF'
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
int main(void) {
  PROCESS_MEMORY_COUNTERS counters = {sizeof counters};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  printf("e-floor peak-working-set=%.1f MB peak-pagefile=%.1f MB\n", counters.PeakWorkingSetSize / 1048576.0,
         counters.PeakPagefileUsage / 1048576.0);
  return 0;
}
EOF
$cc -O2 -static "$root/floor.c" -lpsapi -o "$root/floor.exe" || exit 1

largest=0
for megabytes in $sizes; do
work=$root/$megabytes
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
echo "packing with: $methods"
(cd "$work/payload" && 7zz a -t7z $methods -bso0 -bsp0 "$archive" '*') || exit 1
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
  if bench_idle then
    io.write(string.format("f-idle peak-working-set=%.1f MB peak-pagefile=%.1f MB\n", ws, pf))
    io.flush()
    os.exit(0)
  end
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
wine "$bin/zulpack.exe" "$(w "$bin/zulinstaller.exe")" "$(w "$work/BenchSetup.exe")" \
  LUA GLOBAL_VAR.LUAC "$(w "$work/config.lua")" LUA INSTSCRIPT.LUAC "$(w "$work/script.lua")" \
  _7Z APP.7Z "$(w "$archive")" || exit 1
# (f) The same engine and script, without payload, told to do nothing.
printf 'bench_idle = true\n' | cat "$work/config.lua" - > "$work/idle.lua"
wine "$bin/zulpack.exe" "$(w "$bin/zulinstaller.exe")" "$(w "$work/BenchIdle.exe")" \
  LUA GLOBAL_VAR.LUAC "$(w "$work/idle.lua")" LUA INSTSCRIPT.LUAC "$(w "$work/script.lua")" || exit 1
if [ "${DIGEST_FIGURES:-0}" = 1 ]; then
# The record's type name in the resource directory (a counted UTF-16 string) renamed:
# the engine then finds no record and unpacks as installers without one do.
# Copies changed in place, so that a payload of any size fits.
python3 - "$work/BenchSetup.exe" "$work/BenchSetupNoDigest.exe" "$work/BenchSetupBadDigest.exe" <<'EOF2'
import mmap, shutil, sys
def patched(target, change):
    shutil.copyfile(sys.argv[1], target)
    with open(target, "r+b") as f, mmap.mmap(f.fileno(), 0) as data:
        change(data)
name = b"\x09\x00" + "_7ZSHA256".encode("utf-16-le")
def rename(data):
    at = data.find(name)
    assert at >= 0 and data.find(name, at + 1) < 0, "one digest record type expected"
    data[at:at + len(name)] = b"\x09\x00" + "_7ZSHA25X".encode("utf-16-le")
def alter(data):
    at = data.find(b"ZULD\x01\x00\x00\x00") + 16
    data[at] ^= 1
patched(sys.argv[2], rename)
patched(sys.argv[3], alter)
EOF2
fi

measure() {  # label command...: wall time and the peak resident size of the process
  /usr/bin/time -a -o "$work/$1.log" -f "$1 process: time=%e s max-resident=%M KB" "${@:2}" >>"$work/$1.log" 2>&1
}
# Other work on the machine makes single runs noisy: each way runs $runs times, the
# fastest run counts.
for run in $(seq "$runs"); do
  rm -rf "$target" "$work/out-b" "$work/out-c" && mkdir -p "$target" "$work/out-b"
  if [ "${DIGEST_FIGURES:-0}" = 1 ]; then
    measure a0 wine "$work/BenchSetupNoDigest.exe" /InstallSlience true
    rm -rf "$target" && mkdir -p "$target"
    measure a1 wine "$work/BenchSetupBadDigest.exe" /InstallSlience true
  fi
  measure a wine "$work/BenchSetup.exe" /InstallSlience true
  (cd "$work/out-b" && measure b wine "$root/7zdec.exe" x "$(w "$archive")")
  measure c 7zz x -bso0 -bsp0 -o"$work/out-c" "$archive"
  measure e wine "$root/floor.exe"
  measure f wine "$work/BenchIdle.exe" /InstallSlience true
done

# The installer must equal 7zz; the SDK extractor holds a whole decoded folder in
# memory, so a large payload may be beyond it (its failure is shown, not counted).
if diff -r "$work/out-c" "$target" >/dev/null; then
  echo "== the installer's output is 7zz's"
  grep -q "a-after unpacked=true" "$work/a.log" && largest=$megabytes
else
  echo "== the installer's output differs from 7zz's"
fi
if diff -r "$work/out-c" "$work/out-b" >/dev/null; then
  echo "== the SDK extractor's output is 7zz's"
else
  echo "== the SDK extractor failed or differs: $(grep -m1 -i error "$work/b.log")"
fi
python3 - "$work" "$runs" "$megabytes" <<'EOF'
import os, re, sys
work, runs, megabytes = sys.argv[1], sys.argv[2], sys.argv[3]
def figures(label, pattern):
    return [float(x) for x in re.findall(pattern, open(f"{work}/{label}.log").read())]
print(f"== {megabytes} MiB: fastest of {runs} runs; memory in MiB")
inside = figures("a", r"a-after unpacked=true time=([0-9.]+)")
if not inside:
    print("(a) installer: the unpacking failed:", open(f"{work}/a.log").read()[-600:])
    sys.exit(0)
after = figures("a", r"a-after .*?peak-working-set=([0-9.]+)")
pagefile = figures("a", r"a-after .*?peak-pagefile=([0-9.]+)")
process = {label: min(figures(label, rf"{label} process: time=([0-9.]+)")) for label in "abcef"}
resident = {label: max(figures(label, r"max-resident=([0-9]+)")) / 1024 for label in "abcef"}
floor = {label: (max(figures(label, rf"{label}-\w+ peak-working-set=([0-9.]+)")),
                 max(figures(label, rf"{label}-\w+ .*?peak-pagefile=([0-9.]+)"))) for label in "ef"}
print(f"(a) installer:     unpacking {min(inside):.2f} s, process {process['a']:.2f} s; "
      f"PeakWorkingSetSize {max(after):.1f}, PeakPagefileUsage {max(pagefile):.1f}, max resident {resident['a']:.1f}")
if os.path.exists(f"{work}/a0.log"):
    unchecked = figures("a0", r"a-after unpacked=true time=([0-9.]+)")
    check = figures("a1", r"a-after unpacked=false time=([0-9.]+)")
    print(f"(a0) no digest:    unpacking {min(unchecked):.2f} s; (a1) the check alone {min(check):.2f} s")
sdkFailed = "exited with non-zero status" in open(f"{work}/b.log").read()
print(f"(b) SDK extractor: process {process['b']:.2f} s; max resident {resident['b']:.1f}"
      + (" (it failed: no ratio)" if sdkFailed else ""))
print(f"(c) native 7zz:    process {process['c']:.2f} s; max resident {resident['c']:.1f}")
print(f"(e) do-nothing program, same harness: process {process['e']:.2f} s; "
      f"PeakWorkingSetSize {floor['e'][0]:.1f}, PeakPagefileUsage {floor['e'][1]:.1f}, max resident {resident['e']:.1f}")
print(f"(f) installer without payload, idle: process {process['f']:.2f} s; "
      f"PeakWorkingSetSize {floor['f'][0]:.1f}, PeakPagefileUsage {floor['f'][1]:.1f}, max resident {resident['f']:.1f}")
print(f"installer above (e): PeakWorkingSetSize +{max(after) - floor['e'][0]:.1f}, "
      f"PeakPagefileUsage +{max(pagefile) - floor['e'][1]:.1f}, max resident +{resident['a'] - resident['e']:.1f}; "
      f"above (f): +{max(after) - floor['f'][0]:.1f}, +{max(pagefile) - floor['f'][1]:.1f}, "
      f"+{resident['a'] - resident['f']:.1f}")
print(f"ratios against native 7zz: installer process {process['a'] / process['c']:.2f}, "
      f"unpacking {min(inside) / process['c']:.2f}")
if not sdkFailed:
    print(f"ratios against the SDK extractor, same harness: installer process {process['a'] / process['b']:.2f}, "
          f"each less its do-nothing process ((a)-(f))/((b)-(e)) "
          f"{(process['a'] - process['f']) / max(process['b'] - process['e'], 0.01):.2f}")
EOF
done
echo "== largest payload that installed: $largest MiB (of: $sizes)"
