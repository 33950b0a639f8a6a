# Sourced by the GEGL comparisons: the peer's scripts, the tools that time both,
# and the standard inputs. Sets `peer` (the folder of make_inputs.py and
# run_gegl.sh: $PEER_BENCH, else ../shared/bench beside the project).
peer=${PEER_BENCH:-$root/../shared/bench}
[ -f "$peer/run_gegl.sh" ] || { echo "no run_gegl.sh in $peer (set PEER_BENCH)" >&2; exit 1; }

# gegl, hyperfine and python3-numpy from Debian's packages when missing: only
# where benchmarks run, never in CI.
install_peer_tools() {
  local need=() sudo="" apt
  command -v gegl >/dev/null || need+=(gegl)
  command -v hyperfine >/dev/null || need+=(hyperfine)
  /usr/bin/python3 -c 'import numpy' 2>/dev/null || need+=(python3-numpy)
  [ -x /usr/bin/time ] || need+=(time)
  [ ${#need[@]} -gt 0 ] || return 0
  [ "$(id -u)" = 0 ] || sudo=sudo
  apt=($sudo apt-get -o DPkg::Lock::Timeout=300)
  "${apt[@]}" install -y "${need[@]}" || { "${apt[@]}" update && "${apt[@]}" install -y "${need[@]}"; }
}

# standard_inputs DIR: the peer's standard inputs in DIR, made when missing.
standard_inputs() {
  if [ ! -f "$1/photo_L.png" ] || [ ! -f "$1/depth_L.png" ] || [ ! -f "$1/photo_L16.tif" ]; then
    mkdir -p "$1"
    /usr/bin/python3 "$peer/make_inputs.py" "$1"
  fi
}

# velumbrant_in BUILD: the build's velumbrant program when it renders, else nothing.
velumbrant_in() {
  local v
  v=$(find "$1" -maxdepth 3 -type f -name velumbrant -perm -u+x 2>/dev/null | head -1)
  # The whole help first: grep -q leaving early would fail the pipe.
  if [ -n "$v" ] && grep -q "velumbrant render" <<< "$("$v" --help 2>/dev/null)"; then echo "$v"; fi
}
