#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors, checks the changed files with the
# formatter and the analyser, runs every test; then the foundation and concurrency tests again
# under ASan+UBSan and under TSan.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

# Line tables only (-g1): backtraces and sanitizer reports keep their file and line, and the
# builds compile about a quarter faster than with full debug information.
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROBOT_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
# The formatter and the analyser over what changed (TIDY_BASE, else the last commit).
"$root/scripts/tidy.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 300)

for san in address thread; do
  dir="$root/build-$san"
  BUILD_TARGET=sanitizer_tests "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug \
    -DROBOT_SANITIZE="$san" -DROBOT_BUILD_BENCH=OFF -DROBOT_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG="-g1"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 -L 'foundation|concurrency')
done
