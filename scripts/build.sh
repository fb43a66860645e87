#!/usr/bin/env bash
# Configures and builds the project (engine, tools, tests, sample installer).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/env.sh"
"$here/setup.sh"
# The build runs Windows tools (packaging) under Wine.
. "$here/wine-session.sh"
if [ ! -f "$ZUL_BUILD/build.ninja" ]; then
  cmake -S "$ZUL_ROOT" -B "$ZUL_BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ZUL_ROOT/cmake/toolchain-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZUL_DEPS="$ZUL_DEPS" >/dev/null
fi
cmake --build "$ZUL_BUILD"
