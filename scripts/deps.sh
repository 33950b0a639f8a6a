#!/usr/bin/env bash
# Installs Debian's packages for the build, the tests or the fuzz targets.
# Idempotent: asks apt only for what is missing. A held apt lock (another
# install, unattended upgrades) is waited for, up to five minutes.
# Usage: deps.sh        what the program needs: compiler, CMake, the image libraries
#        deps.sh tests  that, and what only the tests add: GoogleTest, Google
#                       Benchmark, the `vips` command, and for the browser test of
#                       the dialog chromium and Node.js (VELUM_BROWSER_TESTS=0: not those)
#        deps.sh fuzz   only what the fuzz targets add (clang and its libFuzzer)
set -euo pipefail
# libvips reads and writes the host's image files (libheif: the depth images of
# HEIC photographs; libdeflate: plain PNGs, read by our own reader); cpp-httplib
# serves the dialog in a browser.
packages=(cmake ninja-build g++ pkg-config libtiff-dev libpng-dev libjpeg-dev zlib1g-dev
          libvips-dev libheif-dev libdeflate-dev libcpp-httplib-dev)
case "${1:-}" in
  "") ;;
  tests)
    # libvips-tools: the `vips` command the image-file benchmark compares with.
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev libvips-tools)
    if [ "${VELUM_BROWSER_TESTS:-1}" = 1 ]; then
      packages+=(chromium)
      command -v node > /dev/null && command -v npm > /dev/null || packages+=(nodejs npm)
    fi
    ;;
  fuzz) packages=(clang libclang-rt-14-dev) ;;
  *) echo "deps.sh: unknown set '$1' (tests or fuzz)" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
wait_lock=(-o DPkg::Lock::Timeout=300)
# apt-get update takes the package lists' lock, which the timeout does not cover
# on every apt version: it is tried again while another apt holds it.
for try in $(seq 60); do
  $sudo apt-get "${wait_lock[@]}" update -qq && break
  [ "$try" -lt 60 ] || exit 1
  echo "apt is busy; trying again in 5 s" >&2
  sleep 5
done
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
