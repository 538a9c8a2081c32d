#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with libFuzzer, ASan and UBSan (clang from Debian's "clang"
# package) in one CMake tree and runs each for a bounded time. Not part of the normal build or tests.
#   scripts/fuzz.sh [seconds per target, default 60] [work dir, default build-fuzz]
# FUZZ_ONLY=name runs one target (several: a space-separated list); the names are those of
# the table below: joblang (both job-language targets), parse, json, modbus, pallet, dispatcher,
# camera, msg, files, press. FUZZ_JOBS bounds the build's parallel compiles (default 4).
# A crash leaves its input as crash-* in the work dir; make it a unit test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-60}"
out="${2:-$root/build-fuzz}"
cxx="${FUZZ_CXX:-clang++}"
jobs="${FUZZ_JOBS:-4}"
command -v "$cxx" >/dev/null || { echo "fuzz.sh: $cxx not found (apt-get install -y clang)" >&2; exit 1; }
mkdir -p "$out"

# name  target  corpus folder of fuzz/ (- for none)  dictionary of fuzz/ (- for none)  largest input
# timeout of one input in seconds
table="
parse      fuzz_joblang_parse  corpus_parse       joblang_parse.dict  8192  10
json       fuzz_joblang_json   corpus_json        joblang_json.dict   8192  10
modbus     fuzz_modbus_frames  corpus_modbus      -                   1024  10
pallet     fuzz_pallet_file    corpus_pallet      -                   16384 10
dispatcher fuzz_dispatcher     corpus_dispatcher  dispatcher.dict     4096  20
camera     fuzz_camera_parse   corpus_camera      -                   6000  10
msg        fuzz_msg_receive    corpus_msg         -                   6000  10
files      fuzz_file_channel   corpus_file_channel file_channel.dict  8192  20
press      fuzz_press_frame    corpus_press_frame press_frame.dict    8192  20
"

only=" ${FUZZ_ONLY:-} "
only="${only/ joblang / parse json }"
selected=()
while read -r name target corpus dict maxlen timeout; do
  [ -n "$name" ] || continue
  [ "$only" = "  " ] || [[ "$only" == *" $name "* ]] || continue
  selected+=("$name $target $corpus $dict $maxlen $timeout")
done <<<"$table"
[ ${#selected[@]} -gt 0 ] || { echo "fuzz.sh: no target named ${FUZZ_ONLY:-}" >&2; exit 1; }

# The whole controller's libraries get the fuzzer's coverage hooks; only the selected targets are built.
targets=()
for row in "${selected[@]}"; do targets+=("$(echo "$row" | cut -d' ' -f2)"); done
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
CC="${FUZZ_CC:-clang}" CXX="$cxx" cmake -S "$root" -B "$out/cmake" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DROBOT_SANITIZE=address -DROBOT_FUZZ=ON -DROBOT_BUILD_TESTS=OFF \
  -DROBOT_BUILD_BENCH=OFF -DROBOT_UNITY=8 >/dev/null
cmake --build "$out/cmake" -j "$jobs" --target "${targets[@]}"

status=0
for row in "${selected[@]}"; do
  read -r name target corpus dict maxlen timeout <<<"$row"
  work="$out/corpus_${name}"
  mkdir -p "$work"
  [ "$corpus" = - ] || cp -n "$root/fuzz/$corpus"/* "$work"/ 2>/dev/null || true
  # The targets that need a scratch folder change into it: the crash inputs go here by a full path.
  args=(-max_total_time="$secs" -max_len="$maxlen" -timeout="$timeout" -rss_limit_mb=4096 -print_final_stats=1
    -artifact_prefix="$out/")
  [ "$dict" = - ] || args+=(-dict="$root/fuzz/$dict")
  echo "== $target for ${secs}s"
  # Leaks are checked: an input must give back what it took.
  (cd "$out" && "$out/cmake/bin/$target" "${args[@]}" "$work") || status=1
done
exit $status
