#!/usr/bin/env bash
# Configures and builds one build tree. Usage: build.sh DIR [extra cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
mkdir -p "$(dirname "$dir")"
cmake -S "$root" -B "$dir" -G Ninja -DVELUM_WERROR=ON "$@" > "$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$(nproc)"
