#!/usr/bin/env bash
# Installs what is needed, builds and runs every test; then the foundation and
# concurrency tests again under ASan+UBSan and under TSan.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROBOT_WERROR=ON
(cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 300)

for san in address thread; do
  dir="$root/build-$san"
  BUILD_TARGET=sanitizer_tests "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug \
    -DROBOT_SANITIZE="$san" -DROBOT_BUILD_BENCH=OFF -DROBOT_WERROR=ON
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 -L 'foundation|concurrency')
done
