#!/usr/bin/env bash
# "zulpack build" refuses each bad input with a message that names the file (and the line
# and column where the file has lines), its exit code, and no installer.
#   zulpackfailures_test.sh SOURCE_ROOT BUILD_FOLDER
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/zulpackfixture.sh" "$@"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# name | how the folder is spoiled | exit code | the message after "zulpack: <folder>\" (an
# extended regular expression) | the output, below the folder (default: beside it)
cases=(
  "manifest_missing|rm zulpack.ini|1|zulpack\\.ini: missing: the product's manifest|"
  "manifest_key_missing|sed -i '/^version/d' zulpack.ini|1|zulpack\\.ini: version is missing|"
  "manifest_bad_version|sed -i 's/2.3.4.5/2.3/' zulpack.ini|1|zulpack\\.ini:2:11: version takes a\\.b\\.c\\.d with numbers up to 65535, not \"2\\.3\"|"
  "manifest_unknown_key|echo ' colour = red' >>zulpack.ini|1|zulpack\\.ini:4:2: unknown key colour|"
  "manifest_not_key_value|echo 'version 2' >>zulpack.ini|1|zulpack\\.ini:4:1: not \"key = value\": version 2|"
  "manifest_missing_icon|sed -i 's/product.ico/gone.ico/' zulpack.ini|1|zulpack\\.ini:3:8: icon .*\\\\gone\\.ico cannot be read|"
  "manifest_icon_not_ico|echo no >product.ico|1|zulpack\\.ini:3:8: icon .*\\\\product\\.ico is not an \\.ico file|"
  "script_error|printf 'x = = 1\\n' >INSTSCRIPT.lua|1|INSTSCRIPT\\.lua:1:5: unexpected symbol near '='|"
  "script_error_later_line|printf 'local a = 1\\nlocal b = (a +)\\n' >UNINSTSCRIPT.lua|1|UNINSTSCRIPT\\.lua:2:15: unexpected symbol near '\\)'|"
  "script_unfinished|printf 'function f()\\n' >INSTSCRIPT.lua|1|INSTSCRIPT\\.lua:2:1: 'end' expected \\(to close 'function' at line 1\\) near <eof>|"
  "missing_key|sed -i '/global_app_id/d' GLOBAL_VAR.lua|1|GLOBAL_VAR\\.lua: global_app_id is not set to a number|"
  "webview2_without_bootstrapper|sed -i '/webview2/d' GLOBAL_VAR.lua|1|MicrosoftEdgeWebview2Setup\\.exe: missing, and the configuration needs|"
  "layout_not_well_formed|sed -i 's#</Window>#</Windo>#' skin/Layout/Layout.xml|1|skin\\\\Layout\\\\Layout\\.xml:6:[0-9]+: not well-formed XML|"
  "missing_image|sed -i 's#bk.svg\"#gone.svg\"#' skin/Layout/Layout.xml|1|skin\\\\Layout\\\\Layout\\.xml:3:3: VerticalLayout bkimage names Image/gone\\.svg|"
  "missing_drawing|rm skin/png-sources/logo.svg|1|skin\\\\Layout\\\\Layout\\.xml:4:5: Control bkimage names Image/logo\\.png|"
  "unknown_element|sed -i 's#VerticalLayout#VerticalLayot#g' skin/Layout/Layout.xml|1|skin\\\\Layout\\\\Layout\\.xml:3:3: unknown element VerticalLayot|"
  "empty_payload|rm -r payload/*|1|payload: has no files|"
  "payload_has_uninstaller|touch payload/Uninstall.exe|1|payload\\\\Uninstall\\.exe: zulpack puts the skinned uninstaller here|"
  "output_parent_is_file|true|3|payload\\\\Fixture\\.exe: the output's folder cannot be made \\(error 267\\)|payload/Fixture.exe/Setup.exe"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name spoil expected message below <<<"$entry"
  make_product "$work/$name"
  (cd "$work/$name" && eval "$spoil")
  output=$work/$name.exe
  [ -n "$below" ] && output=$work/$name/$below
  wine "$build/bin/zulpack.exe" build "$(w "$work/$name")" "$(w "$output")" 2>"$work/$name.err"
  code=$?
  [ $code -eq "$expected" ] || fail "$name: exit code $code, not $expected"
  grep -Eq "zulpack: Z:.*\\\\$name\\\\$message" "$work/$name.err" ||
    fail "$name: the message does not match '$message': $(cat "$work/$name.err")"
  [ ! -e "$output" ] || fail "$name: an installer was written"
  echo "$name ($code): $(grep -m1 zulpack: "$work/$name.err")"
done

# A command line zulpack does not know.
wine "$build/bin/zulpack.exe" build "$(w "$work")" 2>"$work/usage.err"
code=$?
[ $code -eq 2 ] || fail "usage: exit code $code, not 2"
grep -q '^usage: zulpack build PRODUCT_FOLDER OUTPUT.exe \[MANIFEST\]' "$work/usage.err" || fail "usage: $(cat "$work/usage.err")"

[ $failures -eq 0 ] || exit 1
echo "zulpack build: every bad input refused with its file, place and exit code"
