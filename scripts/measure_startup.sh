#!/usr/bin/env bash
# Start-up time of the daemon with the simulated bus: from the process start to the pendant
# port 6000 listening, over several starts in a scratch directory.
#
#   measure_startup.sh [BUILD_DIR] [RUNS]      (defaults: build, 5)
#
# The configuration names the six drives and the IO module of eni/setups/ and a six-axis
# robot on them, so each start brings the simulated bus to OP before the port opens.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-5}"
robotd="$build/bin/robotd"
eni="eni-tsino_R-6-korval_IO_A1-1-1000.xml"
py=/usr/bin/python3
[ -x "$robotd" ] || { echo "no daemon binary at $robotd" >&2; exit 1; }

# 6000 in hexadecimal, state 0A: a listening socket in /proc/net/tcp.
listening() {
  local sl local rest
  while read -r sl local rest; do
    [[ "$local" == *:1770 && "$rest" == *" 0A "* ]] && return 0
  done < /proc/net/tcp
  return 1
}
listening && { echo "port 6000 is in use; stop the other controller first" >&2; exit 1; }

work="$(mktemp -d)"
# Processes of this run only: the daemon and its log writer keep the scratch directory.
pids_in_work() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/cwd" 2>/dev/null)" = "$work" ] && [ "$(cat "$p/comm" 2>/dev/null)" = robotd ] && echo "${p#/proc/}"
  done
  return 0
}
stop_daemon() {
  local pid
  for pid in $(pids_in_work); do kill -KILL "$pid" 2>/dev/null || true; done
  # The next start needs the port and the log writer's shared objects free again.
  for _ in $(seq 200); do
    [ -z "$(pids_in_work)" ] && ! listening && return 0
    sleep 0.05
  done
  echo "daemon did not stop" >&2
  return 1
}
cleanup() { stop_daemon || true; rm -rf "$work"; }
trap cleanup EXIT

wait_listening() {
  for _ in $(seq 12000); do
    listening && return 0
    sleep 0.005
  done
  return 1
}

# First start: the default files; then the bus and the robot.
cd "$work"
"$robotd" >robotd.out 2>&1
wait_listening || { echo "first start did not open the port" >&2; exit 1; }
stop_daemon
mkdir -p eni
cp "$root/eni/setups/$eni" eni/
"$py" - <<'EOF'
import json
path = "config/controller.json"
with open(path) as f:
    c = json.load(f)
c["slave"]["num"] = 7
c["slave"]["type"] = ["DYNATRON_SERVO_R"] * 6 + ["KORVAL_IO_A1"]
c["robot"][0]["robotType"] = "R_GENERAL_6S"
c["robot"][0]["masterServoMap"] = [1, 2, 3, 4, 5, 6]
with open(path, "w") as f:
    json.dump(c, f, ensure_ascii=False, indent=3)
EOF

total=0
best=""
worst=0
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  "$robotd" >>robotd.out 2>&1
  wait_listening || { echo "start $i did not open the port" >&2; exit 1; }
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  # The log writer may lag a little behind the controller.
  for _ in $(seq 100); do grep -q "1st start EcMaster finish. result = 14" log/logInfo.0 && break; sleep 0.02; done
  grep -q "1st start EcMaster finish. result = 14" log/logInfo.0 || { echo "bus did not reach OP" >&2; exit 1; }
  echo "start $i: ${ms} ms"
  total=$((total + ms))
  [ -z "$best" ] || [ "$ms" -lt "$best" ] && best=$ms
  [ "$ms" -gt "$worst" ] && worst=$ms
  stop_daemon
  : >log/logInfo.0
done
echo "start-up to port 6000 with the simulated bus: mean $((total / runs)) ms, min ${best} ms, max ${worst} ms over ${runs} starts (target < 2000 ms)"
