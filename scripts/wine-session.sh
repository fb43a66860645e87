# Starts what running Windows programs here needs: an X display (Xvfb) and a
# persistent wineserver attached to it, for the prefix of env.sh. Sourced; idempotent.
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
export DISPLAY=${ZUL_DISPLAY:-:77}
if ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  wineserver -k 2>/dev/null || true
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  for _ in $(seq 50); do xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
fi
# A warm wineserver makes each Windows process start in a fraction of a second.
# The server and the session's services (started by the first Windows process) live on
# and keep the standard handles they were given: start them here on /dev/null, or a
# caller that reads a program's output to the end (CTest) waits for ever.
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
# The desktop process too: Wine ends it a second after its last user and the next
# window starts a new one on that program's handles (a test's output, so CTest waits
# for it), and a process killed while it starts can leave that desktop held for ever.
# A long ping holds the desktop for the session; the desktop starts here.
keeper=$WINEPREFIX/.zul-desktop-keeper
if ! { [ -f "$keeper" ] && kill -0 "$(cat "$keeper")" 2>/dev/null; }; then
  wine ping -n 31536000 127.0.0.1 </dev/null >/dev/null 2>&1 &
  echo $! > "$keeper"
  wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
fi
