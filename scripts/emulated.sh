#!/usr/bin/env bash
# Runs a command with every 32-bit x86 program it starts going through qemu-user 10, as
# on a machine whose kernel cannot run 32-bit code: on a machine that runs it natively,
# this shows that the tests also pass under emulation (scripts/emulated.sh scripts/test.sh).
# The handler is registered in a user namespace of the command's own (each has its own
# binfmt_misc), so the rest of the machine stays native. Where qemu is already the
# handler (a machine that emulates), the command just runs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/env.sh"
. "$here/fetch.sh"

log() { printf '[emulated] %s\n' "$*" >&2; }

[ $# -gt 0 ] || { echo "usage: $0 command [argument...]" >&2; exit 2; }
if [ "$(head -n1 "$qemu_binfmt" 2>/dev/null)" = enabled ]; then
  exec "$@"
fi
qemu=$(qemu_fetch)
# As in a real emulated machine only i386 code is emulated: Wine's 32-bit loader
# (/usr/lib/wine/wine, which every `wine` command starts first) and the Windows
# programs it runs, while wineserver64, wine64 and its 64-bit programs stay native.
# The prefix's Wine session starts afresh for the command and ends with it. The
# wineserver marks a process started under a debugger through ptrace, which a server
# started in the namespace of an earlier emulated command may not use on the processes of
# this one, nor one started here on those of a later native command: each such process
# would die at start (server_init_process_done: Assertion `!status'). A session started
# natively would run its services and desktop natively. The session is ended from here:
# inside the namespace `wineserver -k` does not see the server's lock and leaves it
# running. The record of the session's desktop keeper (scripts/wine-session.sh) goes
# too: the keeper may still be ending when the next session looks for it.
end_session() {
  wineserver -k 2>/dev/null || true
  rm -f "$WINEPREFIX/.zul-desktop-keeper"
}
end_session
trap end_session EXIT
unshare --user --map-root-user --mount --propagation private --fork bash -c '
  set -euo pipefail
  . "$1/fetch.sh"
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  qemu_register "$2"
  /lib/ld-linux.so.2 --help >/dev/null 2>&1 || { echo "[emulated] i386 code does not run through $2" >&2; exit 1; }
  shift 2
  exec "$@"' emulated "$here" "$qemu" "$@"
