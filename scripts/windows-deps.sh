#!/usr/bin/env bash
# Prepares the Windows cross build: installs the MinGW-w64 toolchains and wine
# from Debian's packages, then builds a static libtiff for each Windows
# architecture from Debian's own tiff source package, pinned to the version of
# the installed libtiff-dev.
#
# Usage: windows-deps.sh [--no-apt] [--no-tiff]
# Output: build/win-deps/<arch>/prefix (include/, lib/libtiff.a), where the
# toolchain files in cmake/ look for it. VELUM_WIN_DEPS_ROOT overrides
# build/win-deps. Idempotent and cached: a second run does nothing but checks.
#
# The deb-src entry lives in a private sources list inside the build tree; the
# machine's apt configuration is never changed (apart from enabling the i386
# architecture that Debian's 32-bit wine needs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps_root=${VELUM_WIN_DEPS_ROOT:-$root/build/win-deps}
do_apt=1
do_tiff=1
for a in "$@"; do
  case $a in
    --no-apt) do_apt=0 ;;
    --no-tiff) do_tiff=0 ;;
    *) echo "windows-deps.sh: unknown option $a" >&2; exit 2 ;;
  esac
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# ---- Debian packages ----------------------------------------------------------
if [ $do_apt -eq 1 ]; then
  packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
            binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 wine32:i386
            dpkg-dev cmake ninja-build libtiff-dev libgtest-dev)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Enabling the i386 architecture (for wine32)"
    $sudo dpkg --add-architecture i386
    need_update=1
  fi
  missing=()
  for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
  if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

[ $do_tiff -eq 1 ] || exit 0

# ---- libtiff source, pinned to the installed libtiff-dev ----------------------
tiff_version=$(dpkg-query -W -f='${source:Version}' libtiff-dev 2>/dev/null || true)
if [ -z "$tiff_version" ]; then
  tiff_version=$(apt-cache policy libtiff-dev | awk '/Candidate:/ {print $2}')
fi
[ -n "$tiff_version" ] && [ "$tiff_version" != "(none)" ] || {
  echo "windows-deps.sh: cannot tell which libtiff version to build" >&2; exit 1; }
upstream=${tiff_version#*:}
upstream=${upstream%-*}

src_root=$deps_root/src
src_dir=$src_root/tiff-$tiff_version
mkdir -p "$src_root"

if [ ! -f "$src_dir/.velum-extracted" ]; then
  apt_dir=$deps_root/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  cat > "$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
EOF
  apt_private=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
               -o "Dir::Etc::SourceParts=-"
               -o "Dir::State::Lists=$apt_dir/lists"
               -o "Dir::Cache=$apt_dir/cache"
               -o "Dir::Cache::pkgcache="
               -o "Dir::Cache::srcpkgcache="
               -o "APT::Sandbox::User=root")
  echo "Fetching Debian's tiff source $tiff_version (private sources list)"
  apt-get "${apt_private[@]}" -qq update
  fetch=$src_root/fetch-$tiff_version
  rm -rf "$fetch" && mkdir -p "$fetch"
  got=""
  fetch_log=$src_root/fetch.log
  if (cd "$fetch" && apt-get "${apt_private[@]}" -qq source --download-only "tiff=$tiff_version") \
       > "$fetch_log" 2>&1; then
    got=$tiff_version
  else
    # Some mirrors drop a superseded security upload's Debian files while the
    # index still lists it. Fall back to the newest other revision of the same
    # upstream release, which carries the same code bar a few security patches.
    for v in $(apt-cache "${apt_private[@]}" showsrc tiff | awk '/^Version:/ {print $2}' | sort -urV); do
      [ "$v" != "$tiff_version" ] || continue
      vu=${v#*:}; vu=${vu%-*}
      [ "$vu" = "$upstream" ] || continue
      rm -rf "$fetch" && mkdir -p "$fetch"
      if (cd "$fetch" && apt-get "${apt_private[@]}" -qq source --download-only "tiff=$v") \
           >> "$fetch_log" 2>&1; then
        got=$v
        echo "windows-deps.sh: tiff $tiff_version is listed but not downloadable; using $v" >&2
        break
      fi
    done
  fi
  [ -n "$got" ] || {
    cat "$fetch_log" >&2
    echo "windows-deps.sh: Debian's archive offers no tiff $upstream source;" \
         "upgrade libtiff-dev (apt-get install libtiff-dev) and run again" >&2
    exit 1; }
  echo "$got" > "$fetch/version"
  rm -rf "$src_dir"
  dsc=$(ls "$fetch"/tiff_*.dsc)
  # The signatures were checked by apt through the archive's Release files.
  dpkg-source --no-check -x "$dsc" "$src_dir" > "$fetch/extract.log"
  cp "$fetch/version" "$src_dir/.velum-extracted"
  rm -rf "$fetch"
fi

# ---- static builds, one per architecture ----------------------------------------
# Only what the shape loader needs: the classic codecs (LZW, deflate through
# zlib, PackBits, CCITT...). Codecs whose libraries have no MinGW package are off.
tiff_options=(-DBUILD_SHARED_LIBS=OFF -Dcxx=OFF
              -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF
              -Dzlib=ON -DZLIB_USE_STATIC_LIBS=ON -Dlibdeflate=OFF -Dpixarlog=ON
              -Djpeg=OFF -Dold-jpeg=OFF -Djpeg12=OFF -Djbig=OFF -Dlerc=OFF
              -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF)
tiff_built=$(cat "$src_dir/.velum-extracted")
stamp_text="tiff $tiff_built ${tiff_options[*]}"

for arch in i686 x86_64; do
  prefix=$deps_root/$arch/prefix
  stamp=$prefix/.velum-stamp
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ] && [ -f "$prefix/lib/libtiff.a" ]; then
    echo "libtiff $tiff_built for $arch: up to date"
    continue
  fi
  echo "Building libtiff $tiff_built for $arch"
  bdir=$deps_root/$arch/tiff-build
  rm -rf "$bdir" "$prefix"
  mkdir -p "$deps_root/$arch"
  cmake -S "$src_dir" -B "$bdir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" \
        -DVELUM_WIN_DEPS="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        "${tiff_options[@]}" > "$deps_root/$arch/tiff-configure.log" 2>&1 \
    || { cat "$deps_root/$arch/tiff-configure.log"; exit 1; }
  cmake --build "$bdir" -j "$(nproc)" > "$deps_root/$arch/tiff-build.log" 2>&1 \
    || { tail -50 "$deps_root/$arch/tiff-build.log"; exit 1; }
  cmake --install "$bdir" > /dev/null
  echo "$stamp_text" > "$stamp"
done
# ---- GoogleTest, from the sources Debian's libgtest-dev ships -------------------
# Lets the unit tests themselves be cross-built and run under wine.
gtest_src=/usr/src/googletest
gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev 2>/dev/null || true)
if [ -f "$gtest_src/CMakeLists.txt" ] && [ -n "$gtest_version" ]; then
  for arch in i686 x86_64; do
    prefix=$deps_root/$arch/prefix
    stamp=$prefix/.velum-gtest-stamp
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$gtest_version" ]; then
      echo "GoogleTest $gtest_version for $arch: up to date"
      continue
    fi
    echo "Building GoogleTest $gtest_version for $arch"
    bdir=$deps_root/$arch/gtest-build
    rm -rf "$bdir"
    cmake -S "$gtest_src" -B "$bdir" -G Ninja \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" \
          -DVELUM_WIN_DEPS="$prefix" \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
          -DBUILD_SHARED_LIBS=OFF > "$deps_root/$arch/gtest-configure.log" 2>&1 \
      || { cat "$deps_root/$arch/gtest-configure.log"; exit 1; }
    cmake --build "$bdir" -j "$(nproc)" > "$deps_root/$arch/gtest-build.log" 2>&1 \
      || { tail -50 "$deps_root/$arch/gtest-build.log"; exit 1; }
    cmake --install "$bdir" > /dev/null
    echo "$gtest_version" > "$stamp"
  done
else
  echo "GoogleTest sources not found; the Windows unit tests will not be built"
fi

echo "Windows libtiff $tiff_built (for libtiff-dev $tiff_version) ready under $deps_root"
