# Fetching from Debian's archive without touching the system's apt sources, and the
# qemu-user that runs 32-bit x86 code on machines whose kernel cannot. Sourced by the
# set-up and the emulation scripts, which define log().

# A private apt configuration, so that the system's own sources stay untouched.
debian_uri() {
  local uri
  uri=$(grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | grep -m1 '/debian$' || true)
  [ -n "$uri" ] || uri=$(grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | awk '{print $2}' | grep -m1 '/debian/\?$' || true)
  [ -n "$uri" ] || { log "no Debian archive found in the apt sources"; exit 1; }
  echo "${uri%/}"
}

private_apt() {
  local name=$1 line=$2 dir="$ZUL_CACHE/apt-$1"
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  echo "$line" > "$dir/sources.list"
  local opts=(-o Dir::Etc::sourcelist="$dir/sources.list" -o Dir::Etc::sourceparts=-
              -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache"
              -o APT::Get::List-Cleanup=0 -o APT::Sandbox::User=root)
  shift 2
  apt-get "${opts[@]}" update -qq >/dev/null
  apt-get "${opts[@]}" "$@"
}

# Bookworm's own qemu-user-static (7.2) ignores MAP_FIXED_NOREPLACE, which makes every
# Wine process crawl: version 10 comes from bookworm-backports, into the cache. Prints
# the path of qemu-i386.
qemu_fetch() {
  local qemu="$ZUL_CACHE/qemu/qemu-i386"
  if [ ! -x "$qemu" ]; then
    log "fetching qemu-user from bookworm-backports"
    local tmp; tmp=$(mktemp -d)
    (cd "$tmp" && private_apt backports \
      "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(debian_uri) bookworm-backports main" \
      download -qq qemu-user) >&2
    dpkg-deb -x "$tmp"/qemu-user_*.deb "$tmp/x"
    mkdir -p "$ZUL_CACHE/qemu"
    cp "$tmp/x/usr/bin/qemu-i386" "$qemu"
    rm -rf "$tmp"
  fi
  echo "$qemu"
}

# Registers qemu-i386 (the path given) for i386 ELF executables and shared objects in the
# binfmt_misc mounted at /proc/sys/fs/binfmt_misc, replacing an earlier registration of
# the same name. Flag F: the kernel opens the interpreter now, so it is found from any
# mount namespace or chroot later.
qemu_binfmt=/proc/sys/fs/binfmt_misc/qemu10-i386
qemu_register() {
  [ -e "$qemu_binfmt" ] && echo -1 > "$qemu_binfmt"
  echo ":qemu10-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$1:F" \
    > /proc/sys/fs/binfmt_misc/register
}
