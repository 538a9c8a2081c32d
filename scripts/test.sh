#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors, checks the changed files with the
# formatter and the analyser, runs every test; then the foundation and concurrency tests again
# under ASan+UBSan (with the daemon tests among them) and the concurrency tests under TSan. Each
# sanitizer build compiles while the tests before it run. Exits non-zero when a phase failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
# Each phase's end with the seconds since the start, for the time the whole command takes.
phase() { echo "test.sh: $1 done after ${SECONDS} s"; }
"$root/scripts/install-deps.sh"

# Line tables only (-g1): backtraces and sanitizer reports keep their file and line, and the
# builds compile about a quarter faster than with full debug information. The sources of each
# library compile sixteen at a time (ROBOT_UNITY), each batch reading the headers they share once
# (a quarter faster than eight at a time, from scratch under ASan), those of each test program
# eight at a time. Without a load limit: nothing else of this command runs yet, and the load
# counts every core of the machine, so on a few cores of a busy machine the limit held the build
# at one compile at a time.
BUILD_LOAD_LIMIT=0 "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROBOT_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DROBOT_UNITY=16
# The formatter and the analyser over what changed (TIDY_BASE, else the last commit).
"$root/scripts/tidy.sh" "$root/build"
phase "build and checks"

# Runs the tests of a build directory: run_tests DIR TIMEOUT JOBS DAEMONS [ctest options]. The
# daemon tests (label "daemon", each with a port and log objects of its own) run after the others,
# DAEMONS at a time (0: not at all). JOBS is for the others.
# A failed test is run again, up to three runs in all: most of these tests wait for real-time
# tasks, peers and timers, and on a loaded machine one wait in some thousand runs out. A test that
# failed all three runs beside the others gets one more, alone, once its phase is through. Every
# failed run still prints its output, and each phase ends by naming the tests that failed at
# least once, so a test that fails now and then stays in sight.
run_tests() {
  local dir="$1" timeout="$2" others="$3" daemons="$4"
  shift 4
  local status=0
  (cd "$dir" && ctest --output-on-failure --repeat until-pass:3 -j "$others" --timeout "$timeout" -LE daemon "$@") \
    2>&1 | tee "$dir/tests.log" || alone "$dir" "$timeout" tests.log || status=1
  failed_once "$dir/tests.log"
  phase "tests of $(basename "$dir")"
  if [ "$daemons" -gt 0 ]; then
    (cd "$dir" && ctest --output-on-failure --repeat until-pass:3 -j "$daemons" --timeout "$timeout" -L daemon "$@") \
      2>&1 | tee "$dir/daemon-tests.log" || alone "$dir" "$timeout" daemon-tests.log || status=1
    failed_once "$dir/daemon-tests.log"
    phase "daemon tests of $(basename "$dir")"
  fi
  return "$status"
}

# The tests of the last CTest run that failed, once more, one at a time: alone DIR TIMEOUT LOG.
alone() {
  echo "test.sh: the tests that failed every run, once more one at a time:"
  (cd "$1" && ctest --output-on-failure --rerun-failed --timeout "$2") 2>&1 | tee -a "$1/$3"
}

# The tests of a CTest log that failed in at least one run.
failed_once() {
  local names
  names="$(sed -nE 's/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: ([^ ]+) .*\*\*\*(Failed|Timeout|Exception).*/\2/p' "$1" | sort -u)"
  if [ -n "$names" ]; then
    echo "test.sh: failed in at least one run:"
    echo "$names" | sed 's/^/  /'
  fi
}

# The sanitizer builds compile while the tests of the build before them run: the tests mostly
# wait for their tasks, timers and peers and leave most of the machine idle. The compilers run at
# idle priority (SCHED_IDLE) and give way to the tests whenever these want a core; without a load
# limit, which the waiting tests would hold at one compile at a time.
# start_build SAN TARGET: starts building TARGET under the sanitizer (its output in the build
# folder's build.log); finish_build SAN waits for it and fails if it failed.
declare -A build_pid
trap 'for pid in "${build_pid[@]}"; do kill -- "$pid" 2>/dev/null || true; done' EXIT
start_build() {
  local san="$1" target="$2" dir="$root/build-$1"
  mkdir -p "$dir"
  BUILD_LOAD_LIMIT=0 BUILD_TARGET="$target" chrt --idle 0 "$root/scripts/build.sh" "$dir" \
    -DCMAKE_BUILD_TYPE=Debug -DROBOT_SANITIZE="$san" -DROBOT_BUILD_BENCH=OFF -DROBOT_WERROR=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DROBOT_UNITY=16 >"$dir/build.log" 2>&1 &
  build_pid[$san]=$!
}
finish_build() {
  local pid="${build_pid[$1]}"
  unset "build_pid[$1]"
  if ! wait "$pid"; then
    tail -n 200 "$root/build-$1/build.log"
    echo "test.sh: the $1 build failed (its output: build-$1/build.log)"
    return 1
  fi
  phase "$1 build"
}

# The configurations the builds above and below leave out, checked at idle priority while the
# tests run: plain (each source compiled on its own) and without the tests. Compiling the plain one
# would cost as much as a sanitizer build; its sources only go through the preprocessor (about a
# minute and a half of two cores), which finds what the batches hide: an include found only
# through the project root, which every batched library and test program has among its include
# folders. (A source that leans on an include of an earlier source of its batch still needs a
# plain build to show.) The build without the tests, else as the first one, takes every object
# from the compiler cache and links the benchmarks without the tests' targets.
check_configurations() {
  local plain="$root/build-plain"
  cmake -S "$root" -B "$plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROBOT_WERROR=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
  python3 - "$plain/compile_commands.json" <<'PY' | xargs -0 -r -n 1 -P "$jobs" sh -c
import json, re, shlex, sys
for e in json.load(open(sys.argv[1])):
    # The command without its output and precompiled header, preprocessing only.
    command = re.sub(r" (-o|-MF|-MT|-include) \S+| -c(?= )| -MD", "", " " + e["command"])
    sys.stdout.write("cd %s &&%s -E -o /dev/null\0" % (shlex.quote(e["directory"]), command))
PY
  BUILD_LOAD_LIMIT=0 "$root/scripts/build.sh" "$root/build-notests" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DROBOT_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DROBOT_UNITY=16 -DROBOT_BUILD_TESTS=OFF
}
mkdir -p "$root/build-plain"
(chrt --idle -p 0 "$BASHPID"; check_configurations) >"$root/build-plain/build.log" 2>&1 &
build_pid[plain]=$!

start_build address sanitizer_tests
# Most other tests of the plain build wait for timers and tasks too: two per core. The daemon tests
# mostly wait for their daemon and its moves in real time (eight of them kept two cores a fifth
# busy), but the daemon's tasks are real-time: at four per core on 15 cores they held the tests'
# own processes and their Python peers back for seconds, and waits of 10-20 s ran out. Two per
# core and four more, at least sixteen.
at_least() { echo $(($1 > $2 ? $1 : $2)); }
status=0
run_tests "$root/build" 300 "$((2 * jobs))" "$(at_least $((2 * jobs + 4)) 16)" || status=1

finish_build address || exit 1
# A configuration that does not build fails the command; the sanitizer tests still run.
finish_build plain || status=1
start_build thread race_tests
# ASan+UBSan: the foundation and concurrency tests and the daemon tests among them, which look for
# the daemon's memory and undefined-behaviour reports. Without the leak check at exit: it stops
# every thread through a tracer task of its own, which on a loaded two-core machine now and then
# hung after the test had passed, and held the test's output open until CTest's time-out. The
# daemon tests one per core and two more, at least eight: two sanitized daemons per core on 15
# cores left their bus cycles at 10-35 ms instead of 1 ms, and jobs ran past their tests' waits;
# four on two cores kept them under half busy.
ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" run_tests "$root/build-address" 600 \
  "$((2 * jobs))" "$(at_least $((jobs + 2)) 8)" -L 'foundation|concurrency' || status=1

finish_build thread || exit 1
# TSan: the concurrency tests of the subsystems (the daemon tests check no races). Without TSan's
# one-second sleep at exit, kept for threads still running then: it cost a second for each of
# the several hundred test processes. With it gone these tests mostly wait for their tasks and
# timers (a third of two cores busy at one per core): two per core.
TSAN_OPTIONS="atexit_sleep_ms=0${TSAN_OPTIONS:+:$TSAN_OPTIONS}" run_tests "$root/build-thread" 600 \
  "$((2 * jobs))" 0 -L concurrency || status=1
exit "$status"
