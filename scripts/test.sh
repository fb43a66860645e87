#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, builds, and runs every test
# under Wine through CTest.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/build.sh"
. "$here/env.sh"
. "$here/wine-session.sh"
cd "$ZUL_BUILD"
ctest --output-on-failure --timeout 300 "$@"
