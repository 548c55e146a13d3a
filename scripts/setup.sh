#!/usr/bin/env bash
# Installs everything the builds, tests and benchmarks need on a Debian 12 machine (as root),
# and cross-builds minizip, liblzma and libdeflate for both MinGW targets into a cache outside
# the repo.
# Idempotent: a second run only checks and returns.
set -euo pipefail

CACHE_DIR="${ZPATCH_DEPS:-/var/cache/zpatch-deps}"
PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  googletest libgtest-dev zlib1g-dev libminizip-dev liblzma-dev libdeflate-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64 mingw-w64-tools libz-mingw-w64-dev
  wine64 xvfb xauth zip unzip xz-utils openssl python3
  # the portable core as 32-bit code, run under qemu-i386
  g++-multilib qemu-user zlib1g-dev:i386 liblzma-dev:i386 libminizip-dev:i386 libdeflate-dev:i386
  # the fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

missing_packages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

enable_source_entries() {
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -f "$f" ] && grep -q '^Types: deb$' "$f"; then
    as_root sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    return 0
  fi
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list \
     && ! grep -q '^deb-src ' /etc/apt/sources.list; then
    as_root sed -i 's/^deb \(.*\)$/deb \1\ndeb-src \1/' /etc/apt/sources.list
    return 0
  fi
  return 1
}

apt_updated=0
apt_update_once() { [ $apt_updated = 1 ] || { as_root apt-get update -qq; apt_updated=1; }; }

install_packages() {
  local missing
  missing=$(missing_packages)
  [ -z "$missing" ] && return 0
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
    apt_updated=0
  fi
  apt_update_once
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends $missing
}

# Fetches a Debian source package into $1, falling back to the main suite's version when the
# newest one (often a security update) is not served.
fetch_source() {
  local name=$1 dir=$2
  mkdir -p "$dir"
  ( cd "$dir"
    ls -d "$name"-*/ >/dev/null 2>&1 && exit 0
    if enable_source_entries; then apt_updated=0; fi
    apt_update_once
    apt-get source -qq "$name" 2>/dev/null && exit 0
    local version
    for version in $(apt-cache showsrc "$name" | awk '/^Version:/ {print $2}'); do
      apt-get source -qq "$name=$version" 2>/dev/null && exit 0
    done
    echo "setup: cannot fetch the source of $name" >&2
    exit 1 )
}

# What the libraries are built with. A change of these flags rebuilds them (see recipe_stamp).
target_cflags() {
  # 32-bit Windows calls into a program with a stack aligned to 4 bytes only, so code built for
  # it must realign wherever it needs more, as the product's own code does.
  case $1 in
    i686-*) echo "-O2 -mincoming-stack-boundary=2" ;;
    *) echo "-O2" ;;
  esac
}

# True when `lib` was built for `triple` with today's flags.
built_with_current_flags() {
  local triple=$1 lib=$2 prefix=$CACHE_DIR/$1
  [ -f "$prefix/lib/$lib" ] && [ "$(cat "$prefix/lib/$lib.flags" 2>/dev/null)" = "$(target_cflags "$triple")" ]
}

build_minizip() {
  local triple=$1 prefix=$CACHE_DIR/$1
  built_with_current_flags "$triple" libminizip.a && return 0
  local src
  src=$(ls -d "$CACHE_DIR"/src/zlib/zlib-*/ | head -n 1)contrib/minizip
  local work
  work=$(mktemp -d)
  local f
  for f in ioapi zip unzip iowin32; do
    # shellcheck disable=SC2046
    "$triple-gcc" $(target_cflags "$triple") -c "$src/$f.c" -o "$work/$f.o" -I"$src"
  done
  mkdir -p "$prefix/lib" "$prefix/include/minizip"
  "$triple-ar" rcs "$prefix/lib/libminizip.a" "$work"/*.o
  cp "$src"/{ioapi.h,zip.h,unzip.h,iowin32.h} "$prefix/include/minizip/"
  target_cflags "$triple" >"$prefix/lib/libminizip.a.flags"
  rm -rf "$work"
}

build_liblzma() {
  local triple=$1 prefix=$CACHE_DIR/$1
  built_with_current_flags "$triple" liblzma.a && return 0
  local src work
  src=$(ls -d "$CACHE_DIR"/src/xz-utils/xz-utils-*/ | head -n 1)
  work=$(mktemp -d)
  # The compiler's warnings about liblzma's own sources go to a log, shown only on failure.
  ( cd "$work"
    { "$src/configure" -q --host="$triple" --prefix="$prefix" --enable-static --disable-shared \
        --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
        --disable-scripts --disable-doc --disable-nls --enable-threads=no --disable-encoders \
        CFLAGS="$(target_cflags "$triple")" &&
      make -s -j"$(nproc)" -C src/liblzma &&
      make -s -C src/liblzma install; } >build.log 2>&1 || { cat build.log >&2; exit 1; } )
  target_cflags "$triple" >"$prefix/lib/liblzma.a.flags"
  rm -rf "$work"
}

build_libdeflate() {
  local triple=$1 prefix=$CACHE_DIR/$1
  built_with_current_flags "$triple" libdeflate.a && return 0
  local src work f
  src=$(ls -d "$CACHE_DIR"/src/libdeflate/libdeflate-*/ | head -n 1)
  work=$(mktemp -d)
  for f in "$src"/lib/*.c "$src"/lib/x86/*.c; do
    # shellcheck disable=SC2046
    "$triple-gcc" $(target_cflags "$triple") -c "$f" -o "$work/$(basename "$f" .c).o" -I"$src"
  done
  mkdir -p "$prefix/lib" "$prefix/include"
  "$triple-ar" rcs "$prefix/lib/libdeflate.a" "$work"/*.o
  cp "$src/libdeflate.h" "$prefix/include/"
  target_cflags "$triple" >"$prefix/lib/libdeflate.a.flags"
  rm -rf "$work"
}

install_packages
for triple in i686-w64-mingw32 x86_64-w64-mingw32; do
  built_with_current_flags "$triple" libminizip.a || fetch_source zlib "$CACHE_DIR/src/zlib"
  built_with_current_flags "$triple" liblzma.a || fetch_source xz-utils "$CACHE_DIR/src/xz-utils"
  built_with_current_flags "$triple" libdeflate.a || fetch_source libdeflate "$CACHE_DIR/src/libdeflate"
done
for triple in i686-w64-mingw32 x86_64-w64-mingw32; do
  build_minizip "$triple"
  build_liblzma "$triple"
  build_libdeflate "$triple"
done
echo "setup: ready (dependencies in $CACHE_DIR)"
