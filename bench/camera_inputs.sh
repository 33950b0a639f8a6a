#!/usr/bin/env bash
# Camera-size versions of the standard scene, for bench/camera_size.sh: the
# standard 2000 x 1333 inputs scaled up (Lanczos) to 6000 x 4000 (24 MP) and
# 8256 x 5504 (45 MP), each colour channel given fresh grain of its own so that
# the larger pictures are not just smooth enlargements, and the depth maps
# scaled (linear, no grain) to match. Made with the `vips` command; deterministic
# (fixed noise seeds). Never committed: they go into a build folder.
#
# Usage: bench/camera_inputs.sh STANDARD_DIR OUT_DIR
# Writes: photo_24.png, photo_24_16.tif (16-bit, uncompressed like the standard
#         16-bit input), depth_24.png, photo_45.png, depth_45.png
set -euo pipefail
std=${1:?usage: camera_inputs.sh STANDARD_DIR OUT_DIR}
out=${2:?usage: camera_inputs.sh STANDARD_DIR OUT_DIR}
command -v vips > /dev/null || { echo "no vips command (apt-get install libvips-tools)" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# scaled IN W H KERNEL OUT.v: IN scaled to exactly W x H.
scaled() {
  local w0 h0
  w0=$(vipsheader -f width "$1"); h0=$(vipsheader -f height "$1")
  vips resize "$1" "$5" "$(awk "BEGIN{printf \"%.12f\", $2 / $w0}")" --vscale "$(awk "BEGIN{printf \"%.12f\", $3 / $h0}")" --kernel "$4"
}

# grainy IN.v W H SIGMA SEED FORMAT OUT: IN plus independent grain per band.
grainy() {
  local bands=() b
  for b in 0 1 2; do
    vips gaussnoise "$work/n$b.v" "$2" "$3" --sigma "$4" --mean 0 --seed $(($5 + b))
    bands+=("$work/n$b.v")
  done
  vips bandjoin "${bands[*]}" "$work/grain.v"
  vips add "$1" "$work/grain.v" "$work/sum.v"
  vips cast "$work/sum.v" "$7" "$6"
}

make_size() {  # NAME W H [16]
  local name=$1 w=$2 h=$3
  if [ ! -f "$out/photo_$name.png" ]; then
    scaled "$std/photo_L.png" "$w" "$h" lanczos3 "$work/up.v"
    grainy "$work/up.v" "$w" "$h" 3 "$w" uchar "$out/photo_$name.png[compression=6]"
  fi
  if [ ! -f "$out/depth_$name.png" ]; then
    scaled "$std/depth_L.png" "$w" "$h" linear "$work/d.v"
    vips cast "$work/d.v" "$out/depth_$name.png" uchar
  fi
  if [ "${4:-}" = 16 ] && [ ! -f "$out/photo_${name}_16.tif" ]; then
    scaled "$std/photo_L16.tif" "$w" "$h" lanczos3 "$work/up16.v"
    grainy "$work/up16.v" "$w" "$h" 771 "$((w + 16))" ushort "$work/p16.v"
    vips copy "$work/p16.v" "$out/photo_${name}_16.tif" --interpretation rgb16
  fi
}

make_size 24 6000 4000 16
make_size 45 8256 5504
