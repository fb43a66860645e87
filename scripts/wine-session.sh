# Starts what running Windows programs here needs: an X display (Xvfb) and a
# persistent wineserver attached to it, for the prefix of env.sh. Sourced; idempotent.
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
export DISPLAY=${ZUL_DISPLAY:-:77}
if ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  wineserver -k 2>/dev/null || true
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  for _ in $(seq 50); do xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
fi
# A warm wineserver makes each Windows process start in a fraction of a second. The
# server, the session's services and its desktop process live on with the standard
# handles of whoever started them: they start here on /dev/null, or a caller that reads
# a program's output to the end (CTest) waits for ever. Wine ends the desktop a second
# after its last user, and the next window would start it again on a test's handles (a
# process killed while it starts can also hold it for ever): a long ping stays its user.
wineserver -p </dev/null >/dev/null 2>&1 || true
keeper=$WINEPREFIX/.zul-desktop-keeper
if ! { [ -f "$keeper" ] && kill -0 "$(cat "$keeper")" 2>/dev/null; }; then
  wine ping -n 31536000 127.0.0.1 </dev/null >/dev/null 2>&1 &
  echo $! > "$keeper"
  wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
fi
# A Windows program that crashes ends at once with a line saying so. Wine's default
# starts its debugger, which keeps the crashed program's output (CTest's pipe) open
# until the test's time-out. Both registry views of every prefix, whatever made it;
# again after a Wine update, which may restore the default.
crashnote=$WINEPREFIX/.zul-crash-note
if [ -f "$WINEPREFIX/system.reg" ] && [ "$(cat "$crashnote" 2>/dev/null)" != "$(wine --version)" ]; then
  aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' noted=yes
  for view in 64 32; do
    wine reg add "$aedebug" /reg:$view /f /v Debugger \
      /d 'cmd.exe /c echo Windows process %ld crashed: no debugger is started (AeDebug)' </dev/null >/dev/null 2>&1 &&
      wine reg add "$aedebug" /reg:$view /f /v Auto /d 1 </dev/null >/dev/null 2>&1 || noted=no
  done
  [ "$noted" = no ] || wine --version > "$crashnote"
fi
