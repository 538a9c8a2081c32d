#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache clang-format clang-tidy
  libjsoncpp-dev libcurl4-openssl-dev libevent-dev libeigen3-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # update-package signatures (libcrypto), and the openssl tool the tests sign with
  libssl-dev openssl
  flex bison clang libpugixml-dev
  # test peers (python3-pymodbus imports python3-serial and python3-serial-asyncio for its RTU
  # server and client but only recommends them)
  socat python3 python3-pyftpdlib python3-pymodbus python3-serial python3-serial-asyncio
  python3-pykdl python3-scipy liborocos-kdl-dev
  # the dynamics regressor's Newton-Euler peer
  python3-numpy
  # parses the network-interfaces files the controller rewrites (ifquery -i)
  ifupdown
  # bus-cycle jitter reference
  rt-tests
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
    echo "install-deps: run as root or install sudo" >&2; exit 1; fi
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
