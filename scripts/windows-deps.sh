#!/usr/bin/env bash
# Prepares the Windows cross build: installs the MinGW-w64 toolchains and wine
# from Debian's packages, then builds static Windows libraries that Debian does
# not package for MinGW from Debian's own source packages, each pinned to the
# version of the installed -dev package of the native build:
#   libtiff (tiff), for the shape loader and the host's image files,
#   libpng (libpng1.6) and libjpeg (libjpeg-turbo), for the host's image files,
#   GoogleTest, from the sources libgtest-dev ships, for the unit tests.
# zlib comes from Debian's libz-mingw-w64-dev.
#
# Usage: windows-deps.sh [--no-apt] [--no-libs]
# Output: build/win-deps/<arch>/prefix (include/, lib/*.a), where the toolchain
# files in cmake/ look for it. VELUM_WIN_DEPS_ROOT overrides build/win-deps.
# Idempotent and cached: a second run only checks its stamps.
#
# The deb-src entries live in a private sources list inside the build tree; the
# machine's apt configuration is never changed (apart from enabling the i386
# architecture that Debian's 32-bit wine needs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps_root=${VELUM_WIN_DEPS_ROOT:-$root/build/win-deps}
do_apt=1
do_libs=1
for a in "$@"; do
  case $a in
    --no-apt) do_apt=0 ;;
    --no-libs|--no-tiff) do_libs=0 ;;
    *) echo "windows-deps.sh: unknown option $a" >&2; exit 2 ;;
  esac
done
archs=(i686 x86_64)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# ---- Debian packages ----------------------------------------------------------
if [ $do_apt -eq 1 ]; then
  packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
            binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 wine32:i386
            dpkg-dev cmake ninja-build g++ libtiff-dev libpng-dev libjpeg-dev libgtest-dev
            xvfb xauth)
  need_update=""
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Enabling the i386 architecture (for wine32)"
    $sudo dpkg --add-architecture i386
    need_update=1
  fi
  missing=()
  for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq \
      --no-install-recommends "${missing[@]}"
  elif [ -n "$need_update" ]; then
    $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
  fi
fi

[ $do_libs -eq 1 ] || exit 0

# ---- Debian source packages through a private sources list ----------------------
src_root=$deps_root/src
apt_dir=$deps_root/apt
mkdir -p "$src_root"
apt_private=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
             -o "Dir::Etc::SourceParts=-"
             -o "Dir::State::Lists=$apt_dir/lists"
             -o "Dir::Cache=$apt_dir/cache"
             -o "Dir::Cache::pkgcache="
             -o "Dir::Cache::srcpkgcache=")
# As root, apt would hand the downloads to its _apt user, who cannot write
# into the build tree.
[ "$(id -u)" -ne 0 ] || apt_private+=(-o "APT::Sandbox::User=root")
apt_ready=0
private_apt_update() {
  [ $apt_ready -eq 0 ] || return 0
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  cat > "$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
EOF
  apt-get "${apt_private[@]}" -qq update
  apt_ready=1
}

# fetch_source DEV_PACKAGE: extracts the Debian source of the installed
# DEV_PACKAGE (same source version) below build/win-deps/src once; sets
# src_dir and src_version (the revision actually extracted).
fetch_source() {
  local dev=$1 name version upstream
  name=$(dpkg-query -W -f='${source:Package}' "$dev" 2>/dev/null || true)
  version=$(dpkg-query -W -f='${source:Version}' "$dev" 2>/dev/null || true)
  [ -n "$name" ] && [ -n "$version" ] || {
    echo "windows-deps.sh: $dev is not installed; cannot tell which source to build" >&2; exit 1; }
  upstream=${version#*:}
  upstream=${upstream%-*}
  src_dir=$src_root/$name-$version
  if [ -f "$src_dir/.velum-extracted" ]; then
    src_version=$(cat "$src_dir/.velum-extracted")
    return 0
  fi
  private_apt_update
  echo "Fetching Debian's $name source $version (private sources list)"
  local fetch=$src_root/fetch-$name log=$src_root/fetch-$name.log got="" v vu
  rm -rf "$fetch" && mkdir -p "$fetch"
  if (cd "$fetch" && apt-get "${apt_private[@]}" -qq source --download-only "$name=$version") > "$log" 2>&1; then
    got=$version
  else
    # Some mirrors drop a superseded security upload's Debian files while the
    # index still lists it. Fall back to the newest other revision of the same
    # upstream release, which carries the same code bar a few security patches.
    for v in $(apt-cache "${apt_private[@]}" showsrc "$name" | awk '/^Version:/ {print $2}' | sort -urV); do
      [ "$v" != "$version" ] || continue
      vu=${v#*:}; vu=${vu%-*}
      [ "$vu" = "$upstream" ] || continue
      rm -rf "$fetch" && mkdir -p "$fetch"
      if (cd "$fetch" && apt-get "${apt_private[@]}" -qq source --download-only "$name=$v") >> "$log" 2>&1; then
        got=$v
        echo "windows-deps.sh: $name $version is listed but not downloadable; using $v" >&2
        break
      fi
    done
  fi
  [ -n "$got" ] || {
    cat "$log" >&2
    echo "windows-deps.sh: Debian's archive offers no $name $upstream source;" \
         "upgrade $dev (apt-get install $dev) and run again" >&2
    exit 1; }
  rm -rf "$src_dir"
  # The files were checked by apt against the archive's signed Release files.
  dpkg-source --no-check -x "$(ls "$fetch"/*.dsc)" "$src_dir" > "$fetch.extract.log"
  rm -rf "$fetch"
  echo "$got" > "$src_dir/.velum-extracted"
  src_version=$got
}

# build_static LABEL SOURCE_DIR STAMP_TEXT [cmake options...]: configures, builds
# and installs a CMake project for every architecture into its prefix, unless
# the prefix's stamp for LABEL already reads STAMP_TEXT.
build_static() {
  local label=$1 source=$2 stamp_text=$3 arch prefix stamp bdir logs
  shift 3
  # A change of the toolchain files (flags) rebuilds the libraries too.
  stamp_text="$stamp_text toolchain $(cat "$root"/cmake/toolchain-mingw-*.cmake | md5sum | cut -c1-12)"
  for arch in "${archs[@]}"; do
    prefix=$deps_root/$arch/prefix
    stamp=$prefix/.velum-$label
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then
      echo "$label for $arch: up to date"
      continue
    fi
    echo "Building $label for $arch"
    bdir=$deps_root/$arch/$label-build
    logs=$deps_root/$arch/$label
    rm -rf "$bdir"
    mkdir -p "$prefix"
    cmake -S "$source" -B "$bdir" -G Ninja \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" \
          -DVELUM_WIN_DEPS="$prefix" \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_BINDIR="$prefix/bin" \
          -DBUILD_SHARED_LIBS=OFF -DZLIB_USE_STATIC_LIBS=ON "$@" > "$logs-configure.log" 2>&1 \
      || { cat "$logs-configure.log"; exit 1; }
    cmake --build "$bdir" -j "$(nproc)" > "$logs-build.log" 2>&1 \
      || { tail -50 "$logs-build.log"; exit 1; }
    cmake --install "$bdir" > "$logs-install.log" 2>&1 \
      || { tail -50 "$logs-install.log"; exit 1; }
    echo "$stamp_text" > "$stamp"
  done
}

# libpng and libjpeg: the host reads and writes PNG and JPEG files.
fetch_source libpng-dev
png_options=(-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF)
build_static png "$src_dir" "libpng $src_version ${png_options[*]}" "${png_options[@]}"
png_built=$src_version

fetch_source libjpeg-dev
jpeg_options=(-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
              -DWITH_JAVA=OFF)
build_static jpeg "$src_dir" "libjpeg-turbo $src_version ${jpeg_options[*]}" "${jpeg_options[@]}"
jpeg_built=$src_version

# libtiff: what the shape loader and the host's TIFF files need: the classic
# codecs (LZW, deflate through zlib, PackBits, CCITT...) and JPEG through the
# libjpeg above, as in Debian's own build; codecs whose libraries have no MinGW
# build here are off.
fetch_source libtiff-dev
tiff_options=(-Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF
              -Dzlib=ON -Dlibdeflate=OFF -Dpixarlog=ON
              -Djpeg=ON -Dold-jpeg=OFF -Djpeg12=OFF -Djbig=OFF -Dlerc=OFF
              -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF)
build_static tiff "$src_dir" "tiff $src_version ${tiff_options[*]}" "${tiff_options[@]}"
tiff_built=$src_version

# GoogleTest, from the sources Debian's libgtest-dev ships: lets the unit tests
# themselves be cross-built and run under wine.
gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev 2>/dev/null || true)
if [ -f /usr/src/googletest/CMakeLists.txt ] && [ -n "$gtest_version" ]; then
  build_static gtest /usr/src/googletest "googletest $gtest_version"
else
  echo "GoogleTest sources not found; the Windows unit tests will not be built"
fi

echo "Windows libraries ready under $deps_root:" \
     "libtiff $tiff_built, libpng $png_built, libjpeg-turbo $jpeg_built, googletest ${gtest_version:-none}"
