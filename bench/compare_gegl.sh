#!/usr/bin/env bash
# Whole-command wall time of our render against GEGL's lens blur on the four
# standard jobs, side by side in one hyperfine call per job; prints the medians
# and their ratio (ours / GEGL). Not part of CI.
#
# Usage: bench/compare_gegl.sh [BUILD_DIR] [--threads N] [--runs R]
#   BUILD_DIR  a build of this project (default build/rel) with the bundled shapes;
#              configure it with -DVELUM_BENCH=ON when it has no velumbrant program
#   --threads  N threads for both (VELUMBRANT_THREADS=N, GEGL_THREADS=N); default
#              every core for both
#   --runs     hyperfine runs per command (default 5, after one warm-up run)
# Env: PEER_BENCH  folder of the peer's scripts (make_inputs.py, run_gegl.sh);
#                  default ../shared/bench beside the project
#
# Our command is `velumbrant render IMAGE [--distance DEPTH] --amount A --focus F`
# when the build has a velumbrant program that renders, else the build's
# bench/velum_render_file (the rendering driver from file to file, same settings:
# shape "06", Auto(Speed), hardness and brightness 1, precision 10).
# Installs gegl, hyperfine and python3-numpy from Debian's packages when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=build/rel
threads=""
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) threads=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
  esac
done
case "$build" in /*) ;; *) build="$root/$build" ;; esac
. "$root/bench/peer_tools.sh"
install_peer_tools
inputs="$build/bench/inputs"
standard_inputs "$inputs"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
velumbrant=$(velumbrant_in "$build")
if [ -n "$velumbrant" ]; then
  ours() {  # AMOUNT DEPTH|- -> command line
    local d=""; [ "$2" = - ] || d="--distance $2"
    echo "$velumbrant render $inputs/photo_L.png $d --amount $1 --focus 128 --reset --settings $out/settings.bin -o $out/ours.png"
  }
  echo "ours: $velumbrant render"
else
  tool="$build/bench/velum_render_file"
  [ -x "$tool" ] || { echo "no velumbrant render and no $tool: configure $build with -DVELUM_BENCH=ON" >&2; exit 1; }
  ours() {
    local d=""; [ "$2" = - ] || d="--distance $2"
    echo "$tool $inputs/photo_L.png $out/ours.png $d --amount $1 --focus 128"
  }
  echo "ours: $tool"
fi

envs=""
if [ -n "$threads" ]; then
  envs="VELUMBRANT_THREADS=$threads GEGL_THREADS=$threads"
  echo "threads: $threads for both"
else
  echo "threads: every core for both ($(nproc))"
fi

printf '%-5s %10s %10s %7s\n' job ours_s gegl_s ratio
for job in "u21 20 -" "u61 60 -" "d40 40 $inputs/depth_L.png" "d120 120 $inputs/depth_L.png"; do
  set -- $job
  name=$1 amount=$2 depth=$3
  hyperfine -N -w 1 -r "$runs" --export-json "$out/$name.json" \
    -n ours "env $envs $(ours "$amount" "$depth")" \
    -n gegl "env $envs $peer/run_gegl.sh $inputs/photo_L.png $depth 128 $amount $out/gegl.png" \
    >"$out/$name.log" 2>&1 || { cat "$out/$name.log" >&2; exit 1; }
  /usr/bin/python3 - "$out/$name.json" "$name" <<'EOF'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
a, b = r["ours"]["median"], r["gegl"]["median"]
print("%-5s %10.3f %10.3f %7.2f" % (sys.argv[2], a, b, a / b))
EOF
done
