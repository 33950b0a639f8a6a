#!/usr/bin/env bash
# Camera-size photographs: our whole command against GEGL's lens blur at 24 and
# 45 megapixels, file in to file out, in one hyperfine call per job, with the
# peak memory and the cores kept busy of one more run of each. Not part of CI.
#
# Jobs: the four standard ones (u21, u61: uniform amount 20 and 60; d40, d120:
# the depth map, focus 128, amount 40 and 120) on an 8-bit PNG at 24 MP
# (6000 x 4000) and 45 MP (8256 x 5504), and u21 and d120 on a 16-bit TIFF at
# 24 MP (written as 16-bit TIFF). Inputs: bench/camera_inputs.sh, made into
# BUILD/bench/camera_inputs when missing.
#
# Usage: bench/camera_size.sh [BUILD_DIR] [--threads N] [--runs R] [--jobs LIST]
#   BUILD_DIR  a build with the velumbrant program (default build/rel)
#   --threads  N threads for both (VELUMBRANT_THREADS, GEGL_THREADS); default every core
#   --runs     hyperfine runs per command (default 3, after one warm-up run)
#   --jobs     a comma-separated subset, e.g. 24-d120,24x16-u21
# Prints one line per job: medians (s), their ratio, peak memory (MB) and its
# ratio, and cores busy ((user + sys) / wall); then our --stats line per job.
# Results (hyperfine JSON, logs, the stats) stay in BUILD/bench/camera_results.
# Installs gegl, hyperfine and python3-numpy from Debian's packages when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=build/rel
threads=""
runs=3
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) threads=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) only=",$2,"; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
  esac
done
case "$build" in /*) ;; *) build="$root/$build" ;; esac
. "$root/bench/peer_tools.sh"
install_peer_tools
velumbrant=$(velumbrant_in "$build")
[ -n "$velumbrant" ] || { echo "no velumbrant program that renders in $build" >&2; exit 1; }

standard_inputs "$build/bench/inputs"
inputs="$build/bench/camera_inputs"
bash "$root/bench/camera_inputs.sh" "$build/bench/inputs" "$inputs"
results="$build/bench/camera_results"
mkdir -p "$results"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

envs="env"
[ -z "$threads" ] || envs="env VELUMBRANT_THREADS=$threads GEGL_THREADS=$threads"
echo "ours: $velumbrant render; threads: ${threads:-every core ($(nproc))} for both; $runs runs"

measure() {  # measure NAME COMMAND...: "wall user sys peak_kb"
  local name=$1; shift
  /usr/bin/time -f "%e %U %S %M" -o "$out/$name.time" "$@" > "$out/$name.stdout" 2> "$out/$name.stderr" ||
    { cat "$out/$name.stderr" >&2; exit 1; }
  cat "$out/$name.time"
}

printf '%-10s %8s %8s %6s | %8s %8s %6s | %6s %6s\n' job ours_s gegl_s ratio ours_MB gegl_MB ratio cores cores_g
: > "$results/stats.txt"
for job in 24-u21:photo_24.png:-:20 24-u61:photo_24.png:-:60 \
           24-d40:photo_24.png:depth_24.png:40 24-d120:photo_24.png:depth_24.png:120 \
           45-u21:photo_45.png:-:20 45-u61:photo_45.png:-:60 \
           45-d40:photo_45.png:depth_45.png:40 45-d120:photo_45.png:depth_45.png:120 \
           24x16-u21:photo_24_16.tif:-:20 24x16-d120:photo_24_16.tif:depth_24.png:120; do
  IFS=: read -r name photo depth amount <<< "$job"
  [ -z "$only" ] || [[ "$only" == *",$name,"* ]] || continue
  ext=${photo##*.}
  d="" peer_depth=-
  if [ "$depth" != - ]; then d="--distance $inputs/$depth"; peer_depth=$inputs/$depth; fi
  ours="$envs $velumbrant render $inputs/$photo $d --amount $amount --focus 128 --reset --settings $out/settings.bin -o $out/ours.$ext"
  gegl="$envs $peer/run_gegl.sh $inputs/$photo $peer_depth 128 $amount $out/gegl.$ext"
  hyperfine -N -w 1 -r "$runs" --export-json "$results/$name.json" -n ours "$ours" -n gegl "$gegl" \
    > "$results/$name.log" 2>&1 || { cat "$results/$name.log" >&2; exit 1; }
  read -r ow ou os om <<< "$(measure ours $ours)"
  read -r gw gu gs gm <<< "$(measure gegl $gegl)"
  $ours --stats 2>&1 >/dev/null | sed "s/^/$name: /" >> "$results/stats.txt"
  /usr/bin/python3 - "$results/$name.json" "$name" "$ow $ou $os $om" "$gw $gu $gs $gm" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
a, b = r["ours"]["median"], r["gegl"]["median"]
ow, ou, os_, om = map(float, sys.argv[3].split())
gw, gu, gs, gm = map(float, sys.argv[4].split())
print("%-10s %8.2f %8.2f %6.2f | %8.0f %8.0f %6.2f | %6.1f %6.1f" % (
    sys.argv[2], a, b, a / b, om / 1024, gm / 1024, om / gm, (ou + os_) / ow, (gu + gs) / gw))
PY
done
echo
echo "our stages (--stats), one run per job:"
cat "$results/stats.txt"
