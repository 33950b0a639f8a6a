#!/usr/bin/env bash
# Cross-builds the Windows module and host for 32- and 64-bit Windows:
#   build/win-i686/plugin/Velumbrant.8bf     (with pattern/, help/, bokeh/ beside it)
#   build/win-x86_64/plugin/Velumbrant.8bf
#   build/win-<arch>/host/velumbrant.exe
# Installs the toolchains and wine and builds the static libraries first
# (scripts/windows-deps.sh). Extra arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/windows-deps.sh
for arch in i686 x86_64; do
  echo "== $arch =="
  bash scripts/build.sh "build/win-$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$@"
done
ls -l build/win-*/plugin/Velumbrant.8bf build/win-*/host/velumbrant.exe
