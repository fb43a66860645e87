#!/usr/bin/env bash
# Pictures of an installer's first view in a plain Wine prefix, one that only `wineboot`
# made: no font in C:\windows\Fonts and no font replacements, as many Wine users have.
#   scripts/pictures-nofonts.sh INSTALLER.exe OUT-PREFIX
# writes OUT-PREFIX-100.png and OUT-PREFIX-150.png (the window as the screen shows it;
# without a compositor the shadow shows against black). The prefix is made once under
# the cache folder; the X display is the session's (scripts/wine-session.sh).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/env.sh"
export DISPLAY=${ZUL_DISPLAY:-:77} WINEDEBUG=-all
xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 || { echo "no X display $DISPLAY: source scripts/wine-session.sh first" >&2; exit 1; }
installer=$(readlink -f "$1")
out=$2
export WINEPREFIX=$ZUL_CACHE/wine-nofonts
if [ ! -f "$WINEPREFIX/.zul-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.zul-ready"
fi
shot=$(mktemp --suffix=.png)
trap 'rm -f "$shot"; wineserver -k 2>/dev/null || true' EXIT
for scale in 100:96 150:144; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "${scale##*:}" /f >/dev/null 2>&1
  cp "$installer" "$WINEPREFIX/drive_c/Setup.exe"
  wine 'C:\Setup.exe' >/dev/null 2>&1 &
  # The window is the first top-level one of the installer's size class on the screen.
  geometry=
  for _ in $(seq 60); do
    geometry=$(xwininfo -root -tree | grep '"setup.exe"' | grep -oE ' [0-9]{3,4}x[0-9]{3,4}\+-?[0-9]+\+-?[0-9]+' | head -1 || true)
    [ -n "$geometry" ] && break
    sleep 1
  done
  [ -n "$geometry" ] || { echo "no window of the installer appeared" >&2; exit 1; }
  sleep 5  # the first view is drawn well within this; the picture is of what stays
  geometry=$(xwininfo -root -tree | grep '"setup.exe"' | grep -oE ' [0-9]{3,4}x[0-9]{3,4}\+-?[0-9]+\+-?[0-9]+' | head -1)
  import -window root "$shot"
  convert "$shot" -crop "${geometry# }" +repage "$out-${scale%%:*}.png"
  echo "$out-${scale%%:*}.png"
  wineserver -k
  wineserver -w
done
