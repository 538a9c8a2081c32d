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
extra=()
[ ${#gen[@]} -gt 0 ] && extra=(-- -l "$((jobs + 2))")
cmake --build "$dir" -j "$jobs" ${BUILD_TARGET:+--target $BUILD_TARGET} "${extra[@]}"
