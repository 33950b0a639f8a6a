#!/usr/bin/env bash
# Installs what the program needs (not the test tools: scripts/test.sh adds
# those), builds it, and renders the bundled example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
mkdir -p build
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DVELUM_TESTS=OFF
if [ -x build/release/host/velumbrant ]; then
  exec build/release/host/velumbrant render "$@"
fi
echo "Built the engine library. The host program is not built yet, so nothing can render"
echo "an image from the command line; run 'bash scripts/test.sh' to exercise the engine."
