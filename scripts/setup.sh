#!/usr/bin/env bash
# Prepares this machine for building and testing the installer: Debian packages,
# a way to run 32-bit x86 code, the cross-built dependencies and a Wine prefix.
# Idempotent: every step checks what is already there and skips it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/env.sh"
. "$here/fetch.sh"

log() { printf '[setup] %s\n' "$*" >&2; }

packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools
  wine wine32:i386 wine64 libgnutls30:i386 fonts-wine fonts-wqy-microhei
  xvfb xauth x11-apps x11-utils imagemagick librsvg2-bin 7zip cmake ninja-build
  libz-mingw-w64-dev googletest lua5.2:i386 dpkg-dev python3 openssl osslsigncode ccache
)

step_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  log "installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
}

i386_runs() { /lib/ld-linux.so.2 --help >/dev/null 2>&1; }

step_qemu() {
  i386_runs && return
  local qemu; qemu=$(qemu_fetch)
  mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  qemu_register "$qemu"
  i386_runs || { log "i386 code still does not run"; exit 1; }
}

# Debian source packages of the libraries that have no MinGW build.
source_packages=(lua5.2 spdlog fmtlib 7zip curl pugixml zlib libwebp wxwidgets3.2 libspng)

step_sources() {
  local src="$ZUL_CACHE/src" missing=()
  mkdir -p "$src"
  for p in "${source_packages[@]}"; do
    [ -f "$src/$p.stamp" ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  log "fetching source packages ${missing[*]}"
  (cd "$src" && private_apt sources \
    "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(debian_uri) bookworm main" \
    source --download-only -qq "${missing[@]}" >/dev/null)
  for p in "${missing[@]}"; do
    rm -rf "$src/$p"
    if [ "$p" = wxwidgets3.2 ]; then
      # Only its copy of nanosvg is used: unpack that folder alone (the package is large).
      mkdir -p "$src/$p"
      tar -xf "$(ls "$src"/wxwidgets3.2_*.orig.tar.* | head -n1)" -C "$src/$p" \
        --strip-components=1 --wildcards '*/3rdparty/nanosvg/src/*'
    else
      local dsc; dsc=$(ls "$src"/${p}_*.dsc | head -n1)
      (cd "$src" && dpkg-source --no-check -x "$dsc" "$p" >/dev/null)
    fi
    touch "$src/$p.stamp"
  done
}

step_deps() {
  local stamp="$ZUL_DEPS/.built" sig
  sig=$(sed -n '/^step_deps()/,/^}/p' "$0" | cat - "$ZUL_ROOT/cmake/deps/CMakeLists.txt" \
        "$ZUL_ROOT/cmake/toolchain-i686.cmake" | sha1sum | cut -c1-40)
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sig" ] && return
  log "cross-building the dependencies into $ZUL_DEPS"
  rm -rf "$ZUL_CACHE/build-deps" "$ZUL_CACHE/build-curl" "$ZUL_DEPS"
  cmake -S "$ZUL_ROOT/cmake/deps" -B "$ZUL_CACHE/build-deps" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ZUL_ROOT/cmake/toolchain-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$ZUL_DEPS" \
    -DZUL_SRC="$ZUL_CACHE/src" >/dev/null
  cmake --build "$ZUL_CACHE/build-deps" >/dev/null
  cmake --install "$ZUL_CACHE/build-deps" >/dev/null
  # libcurl configures itself with checks that other projects' settings upset:
  # it gets a build of its own. Schannel, HTTP only, static.
  cmake -S "$ZUL_CACHE/src/curl" -B "$ZUL_CACHE/build-curl" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ZUL_ROOT/cmake/toolchain-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$ZUL_DEPS" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
    -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DHTTP_ONLY=ON -DENABLE_UNICODE=ON >/dev/null
  cmake --build "$ZUL_CACHE/build-curl" >/dev/null
  cmake --install "$ZUL_CACHE/build-curl" >/dev/null
  echo "$sig" > "$stamp"
}

step_wine_prefix() {
  [ -f "$WINEPREFIX/.zul-ready" ] && return
  log "preparing the Wine prefix $WINEPREFIX"
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  WINEDEBUG=-all wineboot -i >/dev/null 2>&1
  wineserver -w
  wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  # Xvfb has no window manager; unmanaged windows close without Wine's 2 s wait.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  local reg; reg=$(mktemp --suffix=.reg)
  # Windows font names the skins ask for, mapped to a font that is installed here.
  { printf '\xff\xfe'
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"Microsoft YaHei"="WenQuanYi Micro Hei"\r\n"微软雅黑"="WenQuanYi Micro Hei"\r\n"SimSun"="WenQuanYi Micro Hei"\r\n"宋体"="WenQuanYi Micro Hei"\r\n' \
      | iconv -f UTF-8 -t UTF-16LE; } > "$reg"
  WINEDEBUG=-all wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1
  wineserver -w
  rm -f "$reg"
  touch "$WINEPREFIX/.zul-ready"
}

# Wine links the profile's Desktop, Documents, Music... to the Unix home folder, which
# every prefix on this machine shares: a test in one prefix would find, replace or
# remove the desktop shortcuts of a test in another. Each prefix keeps folders of its
# own (checked on every run, since updating a prefix may make the links again).
step_private_profile() {
  local folder
  for folder in "$WINEPREFIX/drive_c/users/$(id -un)"/*; do
    [ -L "$folder" ] || continue
    rm "$folder" && mkdir "$folder"
  done
}

step_packages
step_qemu
step_sources
step_deps
step_wine_prefix
step_private_profile
log "ready"
