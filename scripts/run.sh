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
# says so and starts none.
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
# The daemon detaches and keeps its working directory and standard streams: those go to a
# file, so the terminal stays the user's.
if ! "$build/bin/robotd" </dev/null >>"$work/robotd.console" 2>&1; then
  running && already
  echo "robotd did not start; the end of $work/robotd.console:" >&2
  tail -n 5 "$work/robotd.console" >&2
  exit 1
fi
# The controller's PID, written before the start returned (its log writer is another process).
echo "robotd started in $work, PID $(cat "$lock") (pendant ports ${ROBOTD_COMMAND_PORT:-6000} and ${ROBOTD_FILE_PORT:-5000}," \
  "log: $work/log/logInfo.0, console: $work/robotd.console)"
echo "end it in order with: kill $(cat "$lock")"
[ "$bare" = 1 ] || echo "try: python3 $root/tools/pendant.py status"
