#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test: an optimised build
# (with the browser test of the dialog and the Windows builds under wine) and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, then a short run of every
# fuzz target. All must pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh tests
mkdir -p build
jobs=$(nproc)

echo "== optimised build =="
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DVELUM_TESTS=ON
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== the dialog in a browser (chromium + Playwright) =="
bash tests/web/run.sh build/release

echo "== the Windows modules and host, cross-built and run under wine =="
bash scripts/windows-test.sh

echo "== sanitizer build (ASan + UBSan) =="
bash scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUM_SANITIZE=ON -DVELUM_TESTS=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== fuzz targets (libFuzzer, ASan + UBSan), ${VELUM_FUZZ_SECONDS:-20} s each =="
bash scripts/fuzz.sh "${VELUM_FUZZ_SECONDS:-20}"
