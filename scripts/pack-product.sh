#!/usr/bin/env bash
# Makes a product's installer from one folder with "zulpack build" (README, "Packaging a
# product from one folder"), under Wine:
#   scripts/pack-product.sh PRODUCT_FOLDER OUTPUT.exe
# A folder without its manifest (zulpack.ini) is packed as this script packed it before
# there was one: with scripts/pack-product.ini (the engine's product version, no statistics
# library, no uninstaller added to the payload). Exit codes are zulpack's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/env.sh"
[ $# -eq 2 ] || { echo "usage: $0 PRODUCT_FOLDER OUTPUT.exe" >&2; exit 2; }
windows() { winepath -w "$1"; }
manifest=()
[ -f "$1/zulpack.ini" ] || manifest=("$(windows "$here/pack-product.ini")")
exec wine "$ZUL_BUILD/bin/zulpack.exe" build "$(windows "$1")" "$(windows "$(realpath -m "$2")")" "${manifest[@]}"
