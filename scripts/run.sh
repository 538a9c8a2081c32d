#!/usr/bin/env bash
# Installs what is needed, builds, and starts the controller in simulation in run/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
mkdir -p "$root/run/eni"
# The bus set-up of the default configuration; a file edited in run/ is kept.
cp -n "$root"/eni/*.xml "$root/run/eni/"
cd "$root/run"
# The daemon detaches and keeps run/ as its working directory.
"$root/build/bin/robotd"
echo "robotd started in $root/run (log: $root/run/log/logInfo.0)"
