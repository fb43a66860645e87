# A small tmpfs mapped as a Wine drive, for the tests that fill a real file system.
# Sourced (it sources the build's environment and Wine session): `small_drive SIZE` (a tmpfs size, e.g. 96k) mounts it, links it as the first
# free drive letter of $WINEPREFIX and sets `letter` to it (lower case); the drive and the
# mount are removed however the script ends. Exits 77 (skipped) where this machine does
# not let it mount a file system.
small_drive_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$small_drive_root/scripts/env.sh"
. "$small_drive_root/scripts/wine-session.sh"

small_drive() {
  letter=
  for candidate in y x w v u t s r; do
    if [ ! -e "$WINEPREFIX/dosdevices/$candidate:" ]; then letter=$candidate; break; fi
  done
  [ -n "$letter" ] || { echo "no free drive letter in $WINEPREFIX/dosdevices"; exit 1; }
  small_drive_mountpoint=$(mktemp -d /tmp/zul-smalldrive.XXXXXX)
  small_drive_link="$WINEPREFIX/dosdevices/$letter:"
  trap small_drive_remove EXIT
  if ! mount -t tmpfs -o "size=$1,mode=0777" zul-smalldrive "$small_drive_mountpoint" 2>/dev/null; then
    echo "SKIPPED: mounting a tmpfs is not allowed here (needs root or CAP_SYS_ADMIN)"
    exit 77
  fi
  ln -s "$small_drive_mountpoint" "$small_drive_link"
}

small_drive_remove() {
  rm -f "$small_drive_link"
  umount "$small_drive_mountpoint" 2>/dev/null || true
  rmdir "$small_drive_mountpoint"
}
