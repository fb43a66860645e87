#!/usr/bin/env bash
# Configures and builds the project (engine, tools, tests, sample installer).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/env.sh"
"$here/setup.sh"
# The build runs Windows tools (packaging) under Wine.
. "$here/wine-session.sh"
# A compiler cache outside the tree: a fresh clone (CI's) rebuilds only what changed.
export CCACHE_DIR=${CCACHE_DIR:-$ZUL_CACHE/ccache} CCACHE_BASEDIR=$ZUL_ROOT
if [ ! -f "$ZUL_BUILD/build.ninja" ]; then
  cmake -S "$ZUL_ROOT" -B "$ZUL_BUILD" -G Ninja \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_TOOLCHAIN_FILE="$ZUL_ROOT/cmake/toolchain-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZUL_DEPS="$ZUL_DEPS" >/dev/null
fi
cmake --build "$ZUL_BUILD"
