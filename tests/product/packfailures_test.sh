#!/usr/bin/env bash
# scripts/pack-product.sh as a product team meets it: a small product that needs no
# WebView2 packs into a folder that does not exist yet, and each bad input stops the
# packing with exit code 1, a message that names the file (and line and column), and no
# installer.
#   packfailures_test.sh SOURCE_ROOT BUILD_FOLDER
set -uo pipefail
root=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A sound product folder in $1.
make_product() {
  rm -rf "$1"
  mkdir -p "$1/payload/docs" "$1/skin/Layout" "$1/skin/Image"
  cat >"$1/GLOBAL_VAR.lua" <<'EOF'
global_product_name = "Example"
global_app_id = 77
global_main_app_name = "Example.exe"
global_webview2_required = false
EOF
  printf 'function ZULSE_OnInstall()\nend\n' >"$1/INSTSCRIPT.lua"
  echo hello >"$1/payload/docs/readme.txt"
  cat >"$1/skin/Layout/Layout.xml" <<'EOF'
<Window size="600,460">
  <Include source="font.xml" />
  <VerticalLayout bkimage="Image/bk.svg" />
</Window>
EOF
  echo '<Window><Font id="0" name="Arial" size="12" /></Window>' >"$1/skin/font.xml"
  echo '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>' >"$1/skin/Image/bk.svg"
}

pack() { ZUL_BUILD=$build "$root/scripts/pack-product.sh" "$@"; }

# The sound folder, into a folder that is made for it; no bootstrapper is carried.
make_product "$work/good"
output="$work/dist/new folder/Setup.exe"
pack "$work/good" "$output" 2>"$work/good.err" || fail "the sound product did not pack: $(cat "$work/good.err")"
[ -f "$output" ] || fail "no installer in the folder that did not exist"
resources=$(7zz l -tPE "$output" 2>/dev/null)
grep -q 'LUA/INSTSCRIPT.LUAC' <<<"$resources" || fail "the installer's resources cannot be listed"
if grep -q 'RCDATA/251' <<<"$resources"; then fail "a bootstrapper was packed"; fi

# name | how the folder is spoiled | the message's start (an extended regular expression)
cases=(
  "layout_not_well_formed|sed -i 's#</Window>#</Windo>#' skin/Layout/Layout.xml|skin\\\\Layout\\\\Layout\\.xml:4:[0-9]+: not well-formed XML"
  "missing_image|sed -i 's#bk.svg\"#gone.svg\"#' skin/Layout/Layout.xml|skin\\\\Layout\\\\Layout\\.xml:3:3: VerticalLayout bkimage names Image/gone.svg"
  "unknown_element|sed -i 's#VerticalLayout#VerticalLayot#' skin/Layout/Layout.xml|skin\\\\Layout\\\\Layout\\.xml:3:3: unknown element VerticalLayot"
  "empty_payload|rm payload/docs/readme.txt|payload: has no files"
  "script_error|printf 'x = = 1\\n' >INSTSCRIPT.lua|INSTSCRIPT\\.lua:1: unexpected symbol"
  "missing_key|sed -i '/global_app_id/d' GLOBAL_VAR.lua|GLOBAL_VAR\\.lua: global_app_id is not set to a number"
  "webview2_without_bootstrapper|sed -i '/webview2/d' GLOBAL_VAR.lua|MicrosoftEdgeWebview2Setup\\.exe: missing, and the configuration needs"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name spoil message <<<"$entry"
  make_product "$work/$name"
  (cd "$work/$name" && eval "$spoil")
  pack "$work/$name" "$work/$name.exe" 2>"$work/$name.err"
  code=$?
  [ $code -eq 1 ] || fail "$name: exit code $code, not 1"
  grep -Eq "zulpack: Z:.*\\\\$name\\\\$message" "$work/$name.err" ||
    fail "$name: the message does not match '$message': $(cat "$work/$name.err")"
  [ ! -e "$work/$name.exe" ] || fail "$name: an installer was written"
  echo "$name: $(grep -m1 zulpack: "$work/$name.err")"
done

[ $failures -eq 0 ] || exit 1
echo "pack-product: sound product packed, every bad input refused with its file and place"
