#!/usr/bin/env bash
# End-to-end tests of the dialog in a browser: Debian's chromium driven by
# Playwright (playwright-core from npm, installed here from package-lock.json;
# no browser is downloaded). Usage: run.sh [BUILD_DIR]   (default: build/release)
# Prints one line per test and a final line "N passed, M failed"; exits non-zero
# on any failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-${VELUM_BUILD_DIR:-$root/build/release}}
[ -d "$build" ] && build=$(cd "$build" && pwd)
program=$build/host/velumbrant
if [ ! -x "$program" ]; then
  echo "no program at $program (build first)"
  echo "0 passed, 1 failed"
  exit 1
fi
if ! command -v chromium > /dev/null && ! command -v chromium-browser > /dev/null; then
  echo "chromium is not installed (apt-get install chromium)"
  echo "0 passed, 1 failed"
  exit 1
fi
cd "$here"
# Install the locked packages when they are missing or the lock file changed.
if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error > /dev/null || {
    echo "npm ci failed"
    echo "0 passed, 1 failed"
    exit 1
  }
fi
timeout 170 node dialog.test.mjs "$program"
status=$?
if [ $status -eq 124 ]; then
  echo "the browser tests took too long"
  echo "0 passed, 1 failed"
fi
exit $status
