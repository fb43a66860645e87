# Shared locations of the build scripts; sourced, not run.
ZUL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZUL_CACHE=${ZUL_CACHE:-$HOME/.cache/zulsetup}
export ZUL_DEPS=$ZUL_CACHE/deps-i686
export ZUL_BUILD=${ZUL_BUILD:-$ZUL_ROOT/build}
export WINEPREFIX=${WINEPREFIX:-$ZUL_CACHE/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
