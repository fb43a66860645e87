#!/usr/bin/env bash
# Unpacking payloads of several sizes (x86 program images, text, incompressible data,
# many small files), packed as zul_add_payload packs them, every way below run side by
# side in each round, so that other work on the machine weighs on all of them alike:
#   (a) ours: a silent installer whose ZULSE_OnInstall runs Lua_UnCompress7z on its "_7Z"
#       resource inside the install transaction, its digest checked; it reports its own
#       unpacking time, the commit's, and its peak resident (PeakWorkingSetSize) and
#       private (PeakPagefileUsage) memory from inside the process;
#   (u) the same installer again over the installed tree: an update, every file moved
#       aside (the trace gives the move-aside's and the commit's time);
#   (t1) the installer with its digest record hidden, inside the transaction, and
#   (t0) the same without the transaction (ZULSE_BeforeInit): the transaction's cost;
#   (w) the write floor: a program that creates the same folders and files with the same
#       sizes through the same Windows calls the installer makes, without decoding;
#   (z) 7-Zip's own 32-bit console program (7zr, cross-built from the 7zip source package
#       that scripts/setup.sh fetches, without assembly, into the cache): x, and (zt) t,
#       which decodes without writing;
#   (c) native `7zz x` and (ct) `7zz t`, the machine's reference;
#   (b) the LZMA SDK's own sample extractor (C/Util/7z), cross-built;
#   (e) a do-nothing program and (f) an installer without payload, idle: the floor of
#       the harness;
#   (a-base) with BASE_ENGINE=<an earlier build's zulinstaller.exe>: (a) packed with that
#       engine, so that old and new are measured in the same rounds.
# Every Windows program runs under the same Wine. For each: wall time, user and system
# CPU time of the process, CPU time of the wine server during it, maximum resident size.
# Ours is broken down from its trace (the daily log): decode wait, write wait, file
# calls, the writer thread's writes and file ends, and the digest check beside it.
# Prints the figures, the ratios and whether each tree equals 7zz's; a benchmark, not a
# test.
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

# (z) 7-Zip's console program for 7z archives, built once into the cache (not into git):
# its own makefile, MinGW's compilers, no assembly.
sevenzip=$ZUL_CACHE/7zip-i686
if [ ! -f "$sevenzip/7zr.exe" ]; then
  echo "== building 7-Zip's 32-bit console program into $sevenzip (once)"
  make -s -C "$ZUL_CACHE/src/7zip/CPP/7zip/Bundles/Alone7z" -f makefile.gcc -j2 IS_MINGW=1 MSYSTEM=1 \
    CC="ccache $cc" CXX="ccache i686-w64-mingw32-g++-posix" RC=i686-w64-mingw32-windres O="$sevenzip" \
    >"$root/7zr-build.log" 2>&1 || { tail -20 "$root/7zr-build.log"; exit 1; }
fi
wine "$sevenzip/7zr.exe" i 2>/dev/null | sed -n 's/^\(7-Zip.*\)/7-Zip 32-bit: \1/p' | head -1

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

# (w) The write floor: the list's folders, each created once, and its files, each
# created, written in 1 MiB pieces, given its time and closed, as the installer does.
cat > "$root/writefloor.c" <<'EOF'
#include <windows.h>
#include <stdio.h>
#include <string.h>
static char zeros[1 << 20];
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FILE* list = fopen(argv[1], "rb");
  if (!list) return 2;
  wchar_t root[MAX_PATH], path[2 * MAX_PATH], name[MAX_PATH];
  MultiByteToWideChar(CP_UTF8, 0, argv[2], -1, root, MAX_PATH);
  char line[4 * MAX_PATH];
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  while (fgets(line, sizeof line, list)) {
    line[strcspn(line, "\n")] = 0;
    char* tab = strchr(line, '\t');
    if (!tab) continue;
    unsigned long long size = line[0] == 'F' ? _strtoui64(tab + 1, &tab, 10) : 0;
    if (line[0] == 'F') tab = strchr(tab, '\t');
    MultiByteToWideChar(CP_UTF8, 0, tab + 1, -1, name, MAX_PATH);
    swprintf(path, sizeof path / sizeof *path, L"%ls\\%ls", root, name);
    if (line[0] == 'D') {
      CreateDirectoryW(path, NULL);
      continue;
    }
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 3;
    for (DWORD written; size != 0; size -= written) {
      const DWORD piece = size < sizeof zeros ? (DWORD)size : sizeof zeros;
      if (!WriteFile(file, zeros, piece, &written, NULL) || written == 0) return 4;
    }
    SetFileTime(file, &now, NULL, &now);
    CloseHandle(file);
  }
  return 0;
}
EOF
$cc -O2 -static "$root/writefloor.c" -o "$root/writefloor.exe" || exit 1

# The wine server of this prefix (it works in a folder named after the prefix's device
# and inode): its CPU time is read around each run.
server=
server_folder=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
for pid in $(pgrep '^wineserver'); do
  [ "$(basename "$(readlink "/proc/$pid/cwd")")" = "$server_folder" ] && server=$pid
done
[ -n "$server" ] || echo "(the wine server of $WINEPREFIX was not found: its CPU time shows as 0)"
server_ticks() {
  [ -n "$server" ] && awk '{print $14 + $15}' "/proc/$server/stat" 2>/dev/null || echo 0
}
tick_rate=$(getconf CLK_TCK)
temp=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")
log_size() { stat -c %s "$temp/Install_$(date +%F).log" 2>/dev/null || echo 0; }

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
# The write floor's list, in the archive's order: folders, then files with their sizes.
7zz l -slt "$archive" | python3 -c '
import sys
entries, entry = [], {}
for line in sys.stdin.read().split("\n----------\n", 1)[-1].splitlines() + [""]:
    if not line.strip():
        if "Path" in entry: entries.append(entry)
        entry = {}
    elif " = " in line:
        key, value = line.split(" = ", 1)
        entry[key] = value
def folder(e): return e.get("Attributes", "").startswith("D")
folders = sorted({e["Path"] for e in entries if folder(e)} |
                 {e["Path"].rsplit("/", 1)[0] for e in entries if "/" in e["Path"]}, key=lambda p: p.count("/"))
for path in folders: print("D\t" + path.replace("/", "\\"))
for e in entries:
    if not folder(e): print("F\t%s\t%s" % (e["Size"], e["Path"].replace("/", "\\")))
' >"$work/floor-list.txt"

# The installers: the script unpacks where the configuration says.
target=$work/out-a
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
local unpacked, elapsed, finished
local function Unpack()
  local start = ticks()
  unpacked = Lua_UnCompress7z('APP.7Z', global_install_path)
  elapsed = ticks() - start
  finished = ticks()
end
local function Report(commit)
  local ws, pf = Memory()
  io.write(string.format("a-after unpacked=%s time=%.2f s commit=%.2f s peak-working-set=%.1f MB peak-pagefile=%.1f MB\n",
                         tostring(unpacked), elapsed / 1000, commit / 1000, ws, pf))
  io.flush()
  os.exit(0)
end
function ZULSE_BeforeInit()
  local ws, pf = Memory()
  if bench_idle then
    io.write(string.format("f-idle peak-working-set=%.1f MB peak-pagefile=%.1f MB\n", ws, pf))
    io.flush()
    os.exit(0)
  end
  if bench_outside then
    Unpack()
    Report(0)
  end
end
function ZULSE_OnInstall() Unpack() end
function ZULSE_BeforeComplete() Report(ticks() - finished) end
EOF
pack() {  # output config-extra [payload [engine]]
  printf 'global_app_id = 0x2E1BE4C\nglobal_install_path = [==[%s]==]\nglobal_webview2_required = false\n%s\n' \
    "$(w "$target")" "$2" >"$work/$1.lua"
  wine "$bin/zulpack.exe" "$(w "${4:-$bin/zulinstaller.exe}")" "$(w "$work/$1.exe")" \
    LUA GLOBAL_VAR.LUAC "$(w "$work/$1.lua")" LUA INSTSCRIPT.LUAC "$(w "$work/script.lua")" \
    ${3:+_7Z APP.7Z "$(w "$archive")"} || exit 1
}
pack BenchSetup "" payload
pack BenchOutside "bench_outside = true" payload
pack BenchIdle "bench_idle = true"
[ -n "${BASE_ENGINE:-}" ] && pack BenchBase "" payload "$BASE_ENGINE"
# The record's type name in the resource directory (a counted UTF-16 string) renamed:
# the engine then finds no record and unpacks as installers without one do. Changed in
# place, so that a payload of any size fits.
python3 - "$work/BenchSetup.exe" "$work/BenchOutside.exe" <<'EOF'
import mmap, shutil, sys
name = b"\x09\x00" + "_7ZSHA256".encode("utf-16-le")
for exe in sys.argv[1:]:
    target = exe.replace(".exe", "NoDigest.exe")
    shutil.copyfile(exe, target)
    with open(target, "r+b") as f, mmap.mmap(f.fileno(), 0) as data:
        at = data.find(name)
        assert at >= 0 and data.find(name, at + 1) < 0, "one digest record type expected"
        data[at:at + len(name)] = b"\x09\x00" + "_7ZSHA25X".encode("utf-16-le")
EOF

measure() {  # label command...: times, CPU, the wine server's CPU, peak resident, the trace
  local before_server before_log
  before_server=$(server_ticks)
  before_log=$(log_size)
  /usr/bin/time -a -o "$work/$1.log" -f "$1 process: time=%e s user=%U s sys=%S s max-resident=%M KB" \
    "${@:2}" >>"$work/$1.log" 2>&1
  echo "$1 server: cpu=$(echo "$(server_ticks) $before_server $tick_rate" | awk '{printf "%.2f", ($1 - $2) / $3}') s" \
    >>"$work/$1.log"
  tail -c +$((before_log + 1)) "$temp/Install_$(date +%F).log" 2>/dev/null | grep -a '\[trace\] \(Unpacking\|Install transaction\):' |
    sed "s/^/$1 /" >>"$work/$1.log"
  echo "$1 end-of-run" >>"$work/$1.log"
}
for run in $(seq "$runs"); do
  rm -rf "$target" "$work"/out-* "$(dirname "$target")/out-a.zultransaction"
  mkdir -p "$target" "$work/out-b" "$work/out-w"
  measure a wine "$work/BenchSetup.exe" /InstallSlience true
  measure u wine "$work/BenchSetup.exe" /InstallSlience true
  if [ -n "${BASE_ENGINE:-}" ]; then
    rm -rf "$target" && mkdir -p "$target"
    measure a-base wine "$work/BenchBase.exe" /InstallSlience true
  fi
  rm -rf "$target" && mkdir -p "$target"
  measure t1 wine "$work/BenchSetupNoDigest.exe" /InstallSlience true
  rm -rf "$target" && mkdir -p "$target"
  measure t0 wine "$work/BenchOutsideNoDigest.exe" /InstallSlience true
  rm -rf "$target" && mkdir -p "$target"
  measure o wine "$work/BenchOutside.exe" /InstallSlience true
  measure w wine "$root/writefloor.exe" "$(w "$work/floor-list.txt")" "$(w "$work/out-w")"
  measure z wine "$sevenzip/7zr.exe" x -y -bso0 -bsp0 -o"$(w "$work/out-z")" "$(w "$archive")"
  measure zt wine "$sevenzip/7zr.exe" t -bso0 -bsp0 "$(w "$archive")"
  measure c 7zz x -bso0 -bsp0 -o"$work/out-c" "$archive"
  measure ct 7zz t -bso0 -bsp0 "$archive"
  (cd "$work/out-b" && measure b wine "$root/7zdec.exe" x "$(w "$archive")")
  measure e wine "$root/floor.exe"
  measure f wine "$work/BenchIdle.exe" /InstallSlience true
done

# Ours must equal 7zz; the SDK extractor holds a whole decoded folder in memory, so a
# large payload may be beyond it (its failure is shown, not counted).
if diff -r "$work/out-c" "$target" >/dev/null; then
  echo "== the installer's output is 7zz's"
  grep -q "a-after unpacked=true" "$work/a.log" && largest=$megabytes
else
  echo "== the installer's output differs from 7zz's"
fi
diff -r "$work/out-c" "$work/out-z" >/dev/null && echo "== 7-Zip 32-bit's output is 7zz's" ||
  echo "== 7-Zip 32-bit's output differs from 7zz's"
if diff -r "$work/out-c" "$work/out-b" >/dev/null; then
  echo "== the SDK extractor's output is 7zz's"
else
  echo "== the SDK extractor failed or differs: $(grep -m1 -i error "$work/b.log")"
fi
python3 - "$work" "$runs" "$megabytes" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'EOF'
import os, re, sys
work, runs, megabytes, cores, load = sys.argv[1:6]
labels = "a a-base u t1 t0 o w z zt c ct b e f".split()
def runs_of(label):
    """Each run's figures: wall, user, sys, server CPU, resident MiB, the trace lines."""
    found = []
    for text in open(f"{work}/{label}.log").read().split(f"{label} end-of-run\n")[:-1]:
        m = re.search(r"process: time=([0-9.]+) s user=([0-9.]+) s sys=([0-9.]+) s max-resident=([0-9]+)", text)
        s = re.search(r"server: cpu=([0-9.-]+)", text)
        if m and s:
            found.append(dict(wall=float(m[1]), user=float(m[2]), sys=float(m[3]), server=float(s[1]),
                              resident=int(m[4]) / 1024, text=text, failed="non-zero status" in text))
    return found
every = {label: runs_of(label) for label in labels if os.path.exists(f"{work}/{label}.log")}
best = {label: min(r, key=lambda x: x["wall"]) for label, r in every.items() if r}
def inside(label, key):
    return [float(x) for r in every.get(label, []) for x in re.findall(rf"a-after unpacked=true .*?{key}=([0-9.]+)", r["text"])]
print(f"== {megabytes} MiB: fastest of {runs} runs, each way interleaved in every run; {cores} cores, "
      f"load average {load} at the end; times in s, memory in MiB")
names = {"a": "ours, in the transaction", "a-base": "ours, BASE_ENGINE, in the transaction", "u": "ours, update over it", "t1": "ours, no digest, transaction",
         "t0": "ours, no digest, no transaction", "o": "ours, outside the transaction (digest first)",
         "w": "write floor", "z": "7-Zip 32-bit x", "zt": "7-Zip 32-bit t", "c": "native 7zz x",
         "ct": "native 7zz t", "b": "SDK extractor", "e": "do-nothing program", "f": "installer, idle"}
print(f"{'':44} {'wall':>6} {'user':>6} {'sys':>6} {'server':>6} {'resident':>8}")
for label in labels:
    if label not in best: continue
    r = best[label]
    print(f"({label}) {names[label]:{44 - len(label) - 3}} {r['wall']:6.2f} {r['user']:6.2f} {r['sys']:6.2f} {r['server']:6.2f} "
          f"{r['resident']:8.1f}" + ("  (failed)" if r["failed"] else ""))
if not inside("a", "time"):
    print("(a) the unpacking failed:", every["a"][-1]["text"][-600:])
    sys.exit(0)
wall = {label: r["wall"] for label, r in best.items()}
ours = min(inside("a", "time"))
print(f"ours inside the process: unpacking {ours:.2f} s (whole process {wall['a']:.2f}); "
      f"PeakWorkingSetSize {max(inside('a', 'peak-working-set')):.1f}, "
      f"PeakPagefileUsage {max(inside('a', 'peak-pagefile')):.1f}; idle installer "
      f"{max(float(x) for r in every['f'] for x in re.findall(r'f-idle peak-working-set=([0-9.]+)', r['text'])):.1f}"
      + (f"; BASE_ENGINE: unpacking {min(inside('a-base', 'time')):.2f} s, PeakWorkingSetSize "
         f"{max(inside('a-base', 'peak-working-set')):.1f}" if inside("a-base", "time") else ""))
def trace(label, pattern):
    m = re.search(pattern, best[label]["text"])
    return [float(x) for x in m.groups()] if m else None
steps = trace("a", r"Unpacking: \d+ files, \d+ bytes in ([0-9.]+) s; decode wait ([0-9.]+) s, write wait ([0-9.]+) s, "
                   r"file calls ([0-9.]+) s; writer thread: writes ([0-9.]+) s, file ends ([0-9.]+) s")
digest = trace("a", r"the digest check took ([0-9.]+) s")
if steps:
    print(f"breakdown of ours (unpacking thread): {steps[0]:.2f} s = decode wait {steps[1]:.2f} + write wait "
          f"{steps[2]:.2f} + file calls {steps[3]:.2f} + the rest {steps[0] - sum(steps[1:4]):.2f}; writer thread: "
          f"writes {steps[4]:.2f}, file ends {steps[5]:.2f}; digest beside it {digest[0] if digest else 0:.2f}")
memory = trace("a", r"Unpacking: resident ([0-9.]+) MiB at the start, peak ([0-9.]+) MiB; writer buffers at most ([0-9.]+)")
rings = trace("a", r"LZMA2 on (\d+) threads, a ring of ([0-9.]+) MiB each")
if memory:
    decoder = rings[0] * rings[1] if rings else 0
    print(f"memory of ours (MiB): resident {memory[0]:.1f} when the unpacking starts, peak {memory[1]:.1f} "
          f"(+{memory[1] - memory[0]:.1f}): decoder rings {int(rings[0]) if rings else 0} x {rings[1] if rings else 0:.1f}, "
          f"writer buffers at most {memory[2]:.1f}, the rest (the digest's bcrypt and its libraries, the journal, names and paths, threads) "
          f"{memory[1] - memory[0] - decoder - memory[2]:.1f}")
aside = trace("u", r"Install transaction: (\d+) moved aside in ([0-9.]+) s, commit ([0-9.]+) s")
if aside:
    print(f"update over the installed version: {int(aside[0])} files moved aside in {aside[1]:.2f} s, "
          f"commit (backups removed) {aside[2]:.2f} s; the whole update {wall['u']:.2f} s against a fresh install "
          f"{wall['a']:.2f} s")
fresh = trace("a", r"Install transaction: (\d+) moved aside in ([0-9.]+) s, commit ([0-9.]+) s")
if fresh:
    print(f"fresh install: commit {fresh[2]:.2f} s")
print(f"transaction's cost (no digest both): {wall['t1']:.2f} s against {wall['t0']:.2f} s without, "
      f"{(wall['t1'] / wall['t0'] - 1) * 100:+.1f} %")
def per_round(f):
    """f over each round's walls (the runs of one round side by side), and their median."""
    count = min(len(r) for r in every.values())
    values = sorted(f({label: r[i]["wall"] for label, r in every.items()}) for i in range(count))
    return values[len(values) // 2], values
for name, f in [("transaction's cost, no digest both: t1 / t0", lambda w: w["t1"] / w["t0"]),
                ("ours / 7-Zip 32-bit t", lambda w: w["a"] / w["zt"]),
                ("7-Zip 32-bit x / ours", lambda w: w["z"] / w["a"]),
                ("(ours - write floor) / 7-Zip 32-bit t", lambda w: (w["a"] - w["w"]) / w["zt"])] + (
               [("BASE_ENGINE / ours", lambda w: w["a-base"] / w["a"])] if "a-base" in every else []):
    median, values = per_round(f)
    print(f"same round: {name} median {median:.2f} (rounds: {', '.join(f'{v:.2f}' for v in values)})")
inner = sorted(t1 / t0 for t1, t0 in zip(inside("t1", "time"), inside("t0", "time")))
if inner:
    print(f"same round: the transaction's cost inside the process (unpacking time, t1 / t0) median "
          f"{inner[len(inner) // 2]:.3f} (rounds, sorted: {', '.join(f'{v:.3f}' for v in inner)})")
print(f"ratios: ours / 7-Zip 32-bit t {wall['a'] / wall['zt']:.2f} (aim <= 1.25); 7-Zip 32-bit x / ours "
      f"{wall['z'] / wall['a']:.2f} (aim >= 2); ours / native 7zz x {wall['a'] / wall['c']:.2f}; "
      f"(ours - write floor) / 7-Zip 32-bit t {(wall['a'] - wall['w']) / wall['zt']:.2f}; "
      f"ours outside the transaction (digest first) / ours {wall['o'] / wall['a']:.2f}"
      + (f"; BASE_ENGINE / ours {wall['a-base'] / wall['a']:.2f}" if "a-base" in wall else ""))
EOF
done
echo "== largest payload that installed: $largest MiB (of: $sizes)"
