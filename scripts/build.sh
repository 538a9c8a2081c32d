#!/usr/bin/env bash
# Configures and builds one build directory: build.sh DIR [extra cmake args...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" "${gen[@]}" "$@"
else
  cmake -S "$root" -B "$dir" "$@" >/dev/null
fi
jobs="$(nproc)"
# Several builds at once on one machine: ninja holds back new jobs while the load is high.
# BUILD_LOAD_LIMIT=0 turns that off (the load counts every core, so a build pinned to a few
# cores of a busy machine would run one compile at a time).
load="${BUILD_LOAD_LIMIT:-$((jobs + 2))}"
extra=()
[ ${#gen[@]} -gt 0 ] && [ "$load" != 0 ] && extra=(-- -l "$load")
cmake --build "$dir" -j "$jobs" ${BUILD_TARGET:+--target $BUILD_TARGET} "${extra[@]}"
