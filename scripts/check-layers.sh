#!/usr/bin/env bash
# Fails when a source file includes a folder above its own layer.
#
# The layers, bottom up (a folder may include its own layer's folders and the
# ones below):
#   hostapi/                  the interface's C headers
#   engine/                   the renderer and the layer pass
#   shapes/  distance/        shape library and patterns; the distance layer
#                             (distance/ may use shapes/' file helpers)
#   entry/   ui/              the plug-in: entry, settings, dialog, preview
#   host/                     our host program, apart: hostapi/ and host/ only
# Usage: check-layers.sh [FOLDER...]  (default: every folder above)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

allowed() {
    case $1 in
        hostapi) echo "hostapi" ;;
        engine) echo "engine hostapi" ;;
        shapes) echo "shapes engine hostapi" ;;
        distance) echo "distance shapes engine hostapi" ;;
        entry | ui) echo "entry ui shapes distance engine hostapi assets" ;;
        host) echo "host hostapi" ;;
    esac
}

folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(hostapi engine shapes distance entry ui host)
bad=0
for folder in "${folders[@]}"; do
    ok=" $(allowed "$folder") "
    while IFS= read -r line; do
        file=${line%%:*}
        target=$(sed -E 's/.*#include "([A-Za-z_]+)\/.*/\1/' <<<"$line")
        case $ok in
            *" $target "*) ;;
            *) echo "layers: ${file#"$root"/} includes $target/ (above $folder/)"; bad=1 ;;
        esac
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include "[A-Za-z_]+/' "$root/$folder" \
                 --include='*.h' --include='*.cpp' --include='*.c' 2>/dev/null || true)
done
exit $bad
