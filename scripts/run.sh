#!/usr/bin/env bash
# Installs what is needed, builds, and starts the controller in simulation.
#   run.sh          in run/, seeded once with the sample cell of examples/six-axis-cell (a
#                   six-axis arm on six simulated drives with two jobs); a run/ that holds a
#                   configuration already is used as it stands, so edits made there survive
#   run.sh --bare   in run-bare/, with the controller's own defaults (no robot type chosen)
#   run.sh --weld   in run-weld/, the sample cell with the simulated AOTAI welder on the bus
#                   (ROBOTD_SIM_WELDER=run-weld/welder, slave WELD_AOTAI_8 after the IO module,
#                   its bus description, the weld craft's machine choice) and the job WELD
# It builds only the daemon, in build-run/ (configured without the tests and benchmarks, so a
# test build in build/ keeps its own settings). The detached daemon's console lines go to
# robotd.console in the working directory, not to this terminal. One controller runs per working
# directory: while one runs there (it holds the lock of robotd.lock, which names its PID) this
# says so and starts none. A controller that cannot listen on a pendant port (another one in
# the network holds it) is told with the controller's own line, and this exits 1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-}" in
  "") work="$root/run"; bare=0 ;;
  --bare) work="$root/run-bare"; bare=1 ;;
  --weld) work="$root/run-weld"; bare=0; weld=1 ;;
  *) echo "usage: $0 [--bare | --weld]" >&2; exit 2 ;;
esac
weld="${weld:-0}"
lock="$work/robotd.lock"
running() {
  [ -e "$lock" ] && ! flock -n "$lock" true
}
already() {
  echo "robotd already running in $work (PID $(cat "$lock" 2>/dev/null)); end it with kill <PID> first" >&2
  exit 1
}
running && already
"$root/scripts/install-deps.sh"
build="$root/build-run"
# Eight sources per compile, as the test command builds: a first start takes far less time.
BUILD_TARGET=robotd "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROBOT_BUILD_TESTS=OFF -DROBOT_BUILD_BENCH=OFF -DROBOT_UNITY=8
mkdir -p "$work/eni"
if [ "$bare" = 1 ]; then
  # The bus set-up of the default configuration; a file edited in run-bare/ is kept.
  cp -n "$root"/eni/*.xml "$work/eni/"
elif [ ! -e "$work/config/controller.json" ]; then
  cp -R -n "$root/examples/six-axis-cell/." "$work/"
  if [ "$weld" = 1 ]; then
    cp -n "$root/eni/setups/eni-tsino_R-6-korval_IO_A1-1-weld_AOTAI_8-1-1000.xml" "$work/eni/"
    cp -R -n "$root/examples/weld/." "$work/"
    # The welder is the bus's eighth slave, and the weld craft talks to it over EtherCAT.
    python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
def edit(name, change):
    path = work + "/" + name
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    change(data)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=3)
def slaves(c):
    c["slave"]["type"] = c["slave"]["type"][:7] + ["WELD_AOTAI_8"]
    c["slave"]["num"] = 8
def machine(c):
    c["machineChoose"].update({"controlMode": 1, "monufactor": "AOTAI", "commMode": "EtherCAT"})
    # Craft 1 of the job's ARCON # 1 strikes at 120 A for 0.2 s, welds at 150 A and fills the
    # crater at 100 A for 0.2 s.
    c["weldParm"]["1"].update({"arcOnCur": 120, "arcOnTime": 0.2, "weldingCur": 150,
                               "arcOffCur": 100, "arcOffTime": 0.2})
    # A detection time of 0 takes every strike and arc-off as done; the simulated welder answers
    # within a cycle, so a second is ample, and "strike 0" times the strike out.
    c["time"].update({"arconDetect": 1, "arcoffDetect": 1})
edit("config/controller.json", slaves)
edit("craft/weld/weldcraft.json", machine)
PY
  fi
  echo "${work#"$root"/}/ seeded with the sample cell of examples/six-axis-cell"
fi
# The simulated welder's command and status bytes (see the README's arc-welding section).
[ "$weld" = 1 ] && export ROBOTD_SIM_WELDER="$work/welder"
cd "$work"
console="$work/robotd.console"
# As the controller's own check of its lock and console: never a link, nor a FIFO or device.
if [ -L "$console" ]; then
  echo "$console is a symbolic link: the console lines would go where it leads; remove it first" >&2
  exit 1
fi
if [ -e "$console" ] && { [ ! -f "$console" ] || [ "$(stat -c %h "$console")" != 1 ]; }; then
  echo "$console has another name (a hard link) or is no regular file: the console lines would go" \
    "elsewhere; remove it first" >&2
  exit 1
fi
# What this start writes to the console, after what earlier ones wrote there.
from=$(($(stat -c %s "$console" 2>/dev/null || echo 0) + 1))
# The daemon detaches and keeps its working directory and standard streams: those go to a
# file, so the terminal stays the user's.
if ! "$build/bin/robotd" </dev/null >>"$console" 2>&1; then
  running && already
  echo "robotd did not start; the end of $console:" >&2
  tail -n 5 "$console" >&2
  exit 1
fi
# The controller's PID, written before the start returned (its log writer is another process).
pid="$(cat "$lock")"
# Whether it listens on its pendant ports, as the controller itself says on its console once
# it tried: another controller of this network may hold them (one whose pendant is connected
# does not listen just then), and the pendant would talk to that one.
result() {
  tail -c "+$from" "$console" 2>/dev/null | grep -a -m 1 -E "^robotd: pendant $1 port [0-9]+: " || true
}
command_port="" file_port=""
for _ in $(seq 600); do
  command_port="$(result command)"
  file_port="$(result file)"
  [ -n "$command_port" ] && [ -n "$file_port" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$command_port" ] || [ -z "$file_port" ]; then
  if kill -0 "$pid" 2>/dev/null; then
    echo "robotd (PID $pid) has not said within a minute whether it listens on its pendant ports;" \
      "see $console, and end it with: kill $pid" >&2
  else
    echo "robotd ended during its start; the end of $console:" >&2
    tail -n 5 "$console" >&2
  fi
  exit 1
fi
failed="$(printf '%s\n%s\n' "$command_port" "$file_port" | grep -v ': listening$' || true)"
if [ -n "$failed" ]; then
  printf '%s\n' "$failed" >&2
  if kill -0 "$pid" 2>/dev/null; then
    echo "robotd (PID $pid) runs on in $work without that port and keeps trying; is another controller" \
      "running in this network? End this one with: kill $pid" >&2
  else
    echo "robotd has ended; the end of $console:" >&2
    tail -n 5 "$console" >&2
  fi
  exit 1
fi
port_of() {
  local rest="${1#*port }"
  printf '%s' "${rest%%:*}"
}
echo "robotd started in $work, PID $pid (pendant ports $(port_of "$command_port") and $(port_of "$file_port")," \
  "log: $work/log/logInfo.0, console: $console)"
echo "end it in order with: kill $pid"
[ "$bare" = 1 ] || echo "try: python3 $root/tools/pendant.py status"
