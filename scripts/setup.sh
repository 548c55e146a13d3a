#!/usr/bin/env bash
# Installs everything the builds, tests and benchmarks need on a Debian 12 machine (as root),
# cross-builds liblzma and libdeflate for both MinGW targets (and, for x86_64, a liblzma with
# its encoders and libdivsufsort, which make_patch.exe links) into a cache outside the repo, from
# pinned Debian bookworm sources, and unpacks zlib's source there, whose contrib minizip every
# build compiles itself.
# Idempotent: a second run only checks and returns.
set -euo pipefail

CACHE_DIR="${ZPATCH_DEPS:-/var/cache/zpatch-deps}"
PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  googletest libgtest-dev zlib1g-dev liblzma-dev libdeflate-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64 mingw-w64-tools libz-mingw-w64-dev
  wine64 xvfb xauth zip unzip xz-utils openssl osslsigncode python3 tmux eatmydata time
  # make_patch's differences (libdivsufsort), and the peers its size bench measures against
  libdivsufsort-dev bsdiff xdelta3 zstd
  # the portable core as 32-bit code, run under qemu-i386
  g++-multilib qemu-user zlib1g-dev:i386 liblzma-dev:i386 libdeflate-dev:i386
  libdivsufsort-dev:i386
  # the fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # the product itself under Wine: the 32-bit loader and DLLs beside wine64 (this upgrades some
  # amd64 libraries to the same versions as their i386 twins)
  wine32:i386
  # the guest of scripts/guest-run, whose kernel runs 32-bit code where this one does not: the
  # emulator, busybox as its init, cpio to pack its initramfs (its kernel is fetched below)
  qemu-system-x86 busybox-static cpio
)

# The Debian source packages that the MinGW libraries are built from. A library is rebuilt when
# its source's version changes here; when Debian stops serving a version, pin one that
# `apt-cache showsrc NAME` lists.
declare -A SOURCE_VERSION=(
  [zlib]=1:1.2.13.dfsg-1          # minizip, in contrib/minizip, compiled by every build
  [xz-utils]=5.4.1-1+deb12u2      # liblzma
  [libdeflate]=1.14-1
  [libdivsufsort]=2.0.1-5         # make_patch's suffix sorting, for its Windows build (x86_64)
)
MINIZIP_UNITS=(ioapi zip unzip iowin32)

# The files of each source tree that the builds below read, checked once it is unpacked.
required_files() {
  case $1 in
    zlib) local unit; for unit in "${MINIZIP_UNITS[@]}"; do
            echo "contrib/minizip/$unit.c contrib/minizip/$unit.h"; done ;;
    xz-utils) echo "configure src/liblzma/Makefile.in src/liblzma/api/lzma.h" ;;
    libdeflate) echo "libdeflate.h lib/deflate_decompress.c lib/deflate_compress.c" \
                     "lib/x86/cpu_features.c" ;;
    libdivsufsort) echo "CMakeLists.txt include/divsufsort.h.cmake lib/divsufsort.c" ;;
  esac
}

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# Stops with a message, followed by the output of the step that failed when there is one.
die() {
  echo "setup: $1" >&2
  if [ -n "${2:-}" ] && [ -s "$2" ]; then sed 's/^/  | /' "$2" >&2; fi
  exit 1
}

# Temporary folders, removed however the script ends.
TEMP_DIRS=()
remove_temp_dirs() { if [ ${#TEMP_DIRS[@]} -gt 0 ]; then rm -rf "${TEMP_DIRS[@]}"; fi; }
trap remove_temp_dirs EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Makes a temporary folder (in folder $2, else in $TMPDIR) and stores its path in variable $1.
new_temp_dir() {
  local -n path_out=$1
  path_out=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/zpatch-setup.XXXXXX")
  TEMP_DIRS+=("$path_out")
}

missing_packages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

apt_updated=0
apt_update_once() { [ $apt_updated = 1 ] || { as_root apt-get update -qq; apt_updated=1; }; }

# The kernel of scripts/guest-run's guest: the package that Debian's linux-image-amd64 depends
# on now, unpacked (never installed) into the cache; guest/current names it. A package of an
# older version is removed once a newer one is in place.
GUEST_DIR=$CACHE_DIR/guest
fetch_guest_kernel() {
  local package staging log
  package=$(apt-cache depends linux-image-amd64 2>/dev/null |
            sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
  if [ -z "$package" ]; then
    apt_update_once
    package=$(apt-cache depends linux-image-amd64 2>/dev/null |
              sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
  fi
  [ -n "$package" ] || die "apt does not know which kernel linux-image-amd64 depends on"
  if [ -f "$GUEST_DIR/$package/.unpacked" ]; then
    [ "$(readlink "$GUEST_DIR/current")" = "$package" ] || ln -sfn "$package" "$GUEST_DIR/current"
    return 0
  fi
  mkdir -p "$GUEST_DIR"
  new_temp_dir staging "$GUEST_DIR"
  new_temp_dir log
  log=$log/output
  (cd "$staging" && apt-get download "$package") >"$log" 2>&1 ||
    die "cannot fetch the guest's kernel (apt-get download $package):" "$log"
  dpkg-deb -x "$staging"/"$package"_*.deb "$staging/root" >"$log" 2>&1 ||
    die "cannot unpack the guest's kernel ($package)" "$log"
  ls "$staging"/root/boot/vmlinuz-* >/dev/null 2>&1 ||
    die "the package $package holds no kernel in /boot"
  touch "$staging/root/.unpacked"
  rm -rf "${GUEST_DIR:?}/$package"
  mv "$staging/root" "$GUEST_DIR/$package"
  ln -sfn "$package" "$GUEST_DIR/current"
  find "$GUEST_DIR" -mindepth 1 -maxdepth 1 -name 'linux-image-*' ! -name "$package" \
       -exec rm -rf {} +
  echo "setup: unpacked the guest's kernel $package into $GUEST_DIR/$package"
}

install_packages() {
  local missing
  missing=$(missing_packages)
  [ -z "$missing" ] && return 0
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture to dpkg (for the linux-i386 build's libraries)"
    as_root dpkg --add-architecture i386
    apt_updated=0
  fi
  apt_update_once
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends $missing
}

# Adds source entries (deb-src) beside the binary ones, which apt-get source needs; says so first.
enable_source_entries() {
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -f "$f" ] && grep -q '^Types: deb$' "$f"; then
    echo "setup: changing 'Types: deb' to 'Types: deb deb-src' in $f" \
         "(apt-get source fetches the MinGW libraries' sources)"
    as_root sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    apt_updated=0
  elif [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list \
       && ! grep -q '^deb-src ' /etc/apt/sources.list; then
    echo "setup: adding a deb-src line after each deb line of /etc/apt/sources.list" \
         "(apt-get source fetches the MinGW libraries' sources)"
    as_root sed -i 's/^deb \(.*\)$/deb \1\ndeb-src \1/' /etc/apt/sources.list
    apt_updated=0
  fi
}

# Versions as they appear in file names (no epoch: 1:1.2.13.dfsg-1 is 1.2.13.dfsg-1) and in the
# unpacked tree's name (upstream only: 1.2.13.dfsg).
file_version() { local v=${SOURCE_VERSION[$1]}; echo "${v#*:}"; }
upstream_version() { local v; v=$(file_version "$1"); echo "${v%-*}"; }
source_dir() { echo "$CACHE_DIR/src/$1"; }
source_tree() { echo "$CACHE_DIR/src/$1/$1-$(upstream_version "$1")"; }

# True when the pinned source of $1 is unpacked in the cache with every file the build reads.
source_ready() {
  local name=$1 tree f
  tree=$(source_tree "$name")
  [ -f "$(source_dir "$name")/${name}_$(file_version "$name").dsc" ] || return 1
  for f in $(required_files "$name"); do [ -f "$tree/$f" ] || return 1; done
}

# Downloads source package $1 at version $2 into folder $3, apt's output going to file $4.
download_source() {
  local name=$1 version=$2 into=$3 log=$4
  if ! apt-cache showsrc "$name" 2>/dev/null | grep -qx "Version: $version"; then
    enable_source_entries
    apt_update_once
  fi
  (cd "$into" && apt-get source --download-only "$name=$version") >"$log" 2>&1 ||
    die "cannot fetch the source of $name $version (apt-get source $name=$version); if Debian
  no longer serves it, pin a version that 'apt-cache showsrc $name' lists:" "$log"
}

# Fetches the pinned source of $1 and unpacks it (dpkg-source checks the files against the
# .dsc) in a temporary folder beside its place in the cache; the folder takes that place only
# once the tree is complete, so a failure never leaves a partial tree to be used later.
fetch_source() {
  local name=$1 version=${SOURCE_VERSION[$1]} staging log f
  source_ready "$name" && return 0
  mkdir -p "$CACHE_DIR/src"
  new_temp_dir staging "$CACHE_DIR/src"
  new_temp_dir log
  log=$log/output
  download_source "$name" "$version" "$staging" "$log"
  dpkg-source -x "$staging/${name}_$(file_version "$name").dsc" \
      "$staging/$name-$(upstream_version "$name")" >"$log" 2>&1 ||
    die "cannot unpack the source of $name $version (dpkg-source -x): the downloaded files
  are damaged or incomplete; nothing was kept:" "$log"
  for f in $(required_files "$name"); do
    [ -f "$staging/$name-$(upstream_version "$name")/$f" ] ||
      die "the source of $name $version lacks $f, which the build reads; nothing was kept"
  done
  rm -rf "$(source_dir "$name")"
  mv "$staging" "$(source_dir "$name")"
  echo "setup: unpacked $name $version into $(source_dir "$name")"
}

# What the libraries are built with. A change of these flags rebuilds them.
target_cflags() {
  # 32-bit Windows calls into a program with a stack aligned to 4 bytes only, so code built for
  # it must realign wherever it needs more, as the product's own code does.
  case $1 in
    i686-*) echo "-O2 -mincoming-stack-boundary=2" ;;
    *) echo "-O2" ;;
  esac
}

# A library's stamps: its flags (file.flags, the flags alone, as earlier copies of this script
# read them) and its source (file.source, "name version").
library_stamp_dir() { echo "$CACHE_DIR/$1/lib"; }

# True when library $2 for triple $1 was built from the pinned source $3 with today's flags.
library_current() {
  local triple=$1 lib=$2 name=$3 dir
  dir=$(library_stamp_dir "$triple")
  [ -f "$dir/$lib" ] && [ "$(cat "$dir/$lib.flags" 2>/dev/null)" = "$(target_cflags "$triple")" ] ||
    return 1
  if [ ! -f "$dir/$lib.source" ] && source_ready "$name"; then
    # Built before the sources were pinned, from the one tree then in the cache: the pinned one.
    echo "$name ${SOURCE_VERSION[$name]}" >"$dir/$lib.source"
  fi
  [ "$(cat "$dir/$lib.source" 2>/dev/null)" = "$name ${SOURCE_VERSION[$name]}" ]
}

# Stamps are removed before a build and written after it, so a build that fails half-way is
# never taken for a finished one.
forget_library() { rm -f "$(library_stamp_dir "$1")/$2".{flags,source}; }
stamp_library() {
  local dir
  dir=$(library_stamp_dir "$1")
  target_cflags "$1" >"$dir/$2.flags"
  echo "$3 ${SOURCE_VERSION[$3]}" >"$dir/$2.source"
}

# liblzma for target $1, decoders only (the product's), or with the encoders too when $2 is
# "tools": the x86_64 build's own copy for the author's tools, whose make_patch packs, kept in
# the folder "tools" beside the product's so that neither replaces the other.
build_liblzma() {
  local triple=$1 variant=${2:-} target prefix src work encoders=--disable-encoders
  target=$triple${variant:+/$variant}
  prefix=$CACHE_DIR/$target
  [ "$variant" = tools ] && encoders=--enable-encoders=lzma1,lzma2,delta,x86
  src=$(source_tree xz-utils)
  forget_library "$target" liblzma.a
  new_temp_dir work
  # The compiler's warnings about liblzma's own sources go to a log, shown only on failure.
  ( cd "$work" &&
    "$src/configure" -q --host="$triple" --prefix="$prefix" --enable-static --disable-shared \
      --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
      --disable-scripts --disable-doc --disable-nls --enable-threads=no "$encoders" \
      CFLAGS="$(target_cflags "$triple")" &&
    make -s -j"$(nproc)" -C src/liblzma &&
    make -s -C src/liblzma install ) >"$work/build.log" 2>&1 ||
    die "cannot build liblzma (xz-utils ${SOURCE_VERSION[xz-utils]}) for $target" "$work/build.log"
  stamp_library "$target" liblzma.a xz-utils
}

build_libdeflate() {
  local triple=$1 prefix=$CACHE_DIR/$1 src work f
  src=$(source_tree libdeflate)
  forget_library "$triple" libdeflate.a
  new_temp_dir work
  for f in "$src"/lib/*.c "$src"/lib/x86/*.c; do
    # shellcheck disable=SC2046
    "$triple-gcc" $(target_cflags "$triple") -c "$f" -o "$work/$(basename "$f" .c).o" -I"$src"
  done
  mkdir -p "$prefix/lib" "$prefix/include"
  rm -f "$prefix/lib/libdeflate.a"
  "$triple-ar" rcs "$prefix/lib/libdeflate.a" "$work"/*.o
  cp "$src/libdeflate.h" "$prefix/include/"
  stamp_library "$triple" libdeflate.a libdeflate
}

# Suffix sorting for make_patch's Windows build, static, by the library's own CMake project; the
# header declares its functions for a static library (no dllimport).
build_libdivsufsort() {
  local triple=$1 prefix=$CACHE_DIR/$1 src work
  src=$(source_tree libdivsufsort)
  forget_library "$triple" libdivsufsort.a
  new_temp_dir work
  ( cmake -S "$src" -B "$work" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$triple-gcc" \
      -DCMAKE_RC_COMPILER="$triple-windres" -DCMAKE_AR="$(command -v "$triple-ar")" \
      -DCMAKE_RANLIB="$(command -v "$triple-ranlib")" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_FLAGS="$(target_cflags "$triple") -DDIVSUFSORT_API=" -DBUILD_SHARED_LIBS=OFF \
      -DBUILD_EXAMPLES=OFF -DBUILD_DIVSUFSORT64=OFF -DUSE_OPENMP=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix" &&
    cmake --build "$work" -j"$(nproc)" && cmake --install "$work" ) >"$work/build.log" 2>&1 ||
    die "cannot build libdivsufsort (${SOURCE_VERSION[libdivsufsort]}) for $triple" "$work/build.log"
  rm -f "$prefix"/lib/libdivsufsort.dll.a "$prefix"/bin/libdivsufsort*.dll
  stamp_library "$triple" libdivsufsort.a libdivsufsort
}

# The ZIP archives of other projects' test suites, which the foreign-archive test rebuilds: the
# Debian source packages (pinned as above) and, in each, the files that hold archives.
declare -A FOREIGN_VERSION=(
  [libzip]=1.7.3-1
  [libarchive]=3.6.2-1+deb12u5
  [libcommons-compress-java]=1.22-1
  [golang-1.19]=1.19.8-2
  [python3.11]=3.11.2-6+deb12u8
)
declare -A FOREIGN_FILES=(
  [libzip]='*/regress/*.zip'
  [libarchive]='*/libarchive/test/test_*.zip.uu */libarchive/test/test_*.zipx.uu */libarchive/test/test_*.jar.uu'
  [libcommons-compress-java]='*/src/test/resources/*.zip *.jar'
  [golang-1.19]='*/src/archive/zip/testdata/*.zip'
  [python3.11]='*/Lib/test/*.zip'
)
foreign_dir() { echo "$CACHE_DIR/foreign/$1"; }

# Fetches each pinned source package whose archives are not in the cache yet, and keeps the
# files that hold archives, under their paths in the source tree. A folder takes its place only
# once it is complete.
fetch_foreign_archives() {
  local name version staging log orig count
  for name in "${!FOREIGN_VERSION[@]}"; do
    version=${FOREIGN_VERSION[$name]}
    [ "$(cat "$(foreign_dir "$name")/.version" 2>/dev/null)" = "$version" ] && continue
    mkdir -p "$CACHE_DIR/foreign"
    new_temp_dir staging "$CACHE_DIR/foreign"
    new_temp_dir log
    log=$log/output
    download_source "$name" "$version" "$staging" "$log"
    orig=$(ls "$staging"/*.orig.tar.* | grep -v '\.asc$' | head -n 1)
    mkdir "$staging/files"
    # shellcheck disable=SC2086
    tar -xf "$orig" -C "$staging/files" --wildcards --no-anchored ${FOREIGN_FILES[$name]} \
      >"$log" 2>&1 || die "cannot take the test archives out of $orig" "$log"
    count=$(find "$staging/files" -type f | wc -l)
    [ "$count" -gt 0 ] || die "no test archives in the source of $name $version"
    echo "$version" >"$staging/files/.version"
    rm -rf "$(foreign_dir "$name")"
    mv "$staging/files" "$(foreign_dir "$name")"
    echo "setup: kept $count test archives of $name $version in $(foreign_dir "$name")"
  done
}

install_packages
fetch_guest_kernel
fetch_source zlib
for triple in i686-w64-mingw32 x86_64-w64-mingw32; do
  if ! library_current "$triple" liblzma.a xz-utils; then
    fetch_source xz-utils
    build_liblzma "$triple"
  fi
  if ! library_current "$triple" libdeflate.a libdeflate; then
    fetch_source libdeflate
    build_libdeflate "$triple"
  fi
done
if ! library_current x86_64-w64-mingw32/tools liblzma.a xz-utils; then
  fetch_source xz-utils
  build_liblzma x86_64-w64-mingw32 tools
fi
if ! library_current x86_64-w64-mingw32 libdivsufsort.a libdivsufsort; then
  fetch_source libdivsufsort
  build_libdivsufsort x86_64-w64-mingw32
fi
fetch_foreign_archives
echo "setup: ready (dependencies in $CACHE_DIR)"
