#!/usr/bin/env bash
# pictures.sh DIALOG_E2E_TESTS_EXE DOCS_FOLDER [PRODUCT_DIALOG_TESTS_EXE]
# Runs the interactive install test at 100 % and 150 % display scale and keeps a
# picture of each view: DOCS_FOLDER/dialog-<view>-<scale>.png. With the product's dialog
# tests, also the product's progress view with its cancel button and the view while the
# cancelled install rolls back (its test takes that one when the installer's log says the
# view is up): DOCS_FOLDER/orvanta-<view>-<scale>.png. The Wine session of
# scripts/env.sh and scripts/wine-session.sh must be up.
set -euo pipefail
exe=$1
docs=$2
product=${3:-}
mkdir -p "$docs"
key='HKCU\Control Panel\Desktop'
restore=$( (wine reg query "$key" /v LogPixels 2>/dev/null || true) | tr -d '\r' | awk '/LogPixels/ {print $3}')
trap 'if [ -n "$restore" ]; then wine reg add "$key" /v LogPixels /t REG_DWORD /d $((restore)) /f >/dev/null;
      else wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1; fi' EXIT
for scale in 100:96 150:144; do
  percent=${scale%%:*}
  dpi=${scale##*:}
  wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  out=$(mktemp -d)
  ZUL_DIALOG_PICTURES=$(winepath -w "$out") wine "$exe" \
    --gtest_filter=DialogRun.InstallsFromTheFirstViewToTheStartedClient | grep -E "OK |FAILED|Failure|Expected|Which is|Actual|slowest" || true
  for view in first-view progress-view complete-view; do
    mv "$out/$view.png" "$docs/dialog-$view-$percent.png"
    echo "$docs/dialog-$view-$percent.png"
  done
  if [ -n "$product" ]; then
    ZUL_DIALOG_PICTURES=$(winepath -w "$out") wine "$product" \
      --gtest_filter=Answers/ProductCancelButton.AsksThenRollsBackOrGoesOn/OK | grep -E "OK |FAILED|Failure|Expected|Which is|Actual" || true
    for view in progress-cancel-view rolling-back-view; do
      mv "$out/$view.png" "$docs/orvanta-$view-$percent.png"
      echo "$docs/orvanta-$view-$percent.png"
    done
  fi
  rm -rf "$out"
done
