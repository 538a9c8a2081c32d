#!/usr/bin/env bash
# Builds the job-language and Modbus fuzz targets with libFuzzer, ASan and UBSan (clang from Debian's
# "clang" package) and runs each for a bounded time. Not part of the normal build or tests.
#   scripts/fuzz.sh [seconds per target, default 60] [work dir, default build-fuzz]
# A crash leaves its input as crash-* in the work dir; make it a unit test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-60}"
out="${2:-$root/build-fuzz}"
cxx="${FUZZ_CXX:-clang++}"
command -v "$cxx" >/dev/null || { echo "fuzz.sh: $cxx not found (apt-get install -y clang)" >&2; exit 1; }
mkdir -p "$out/obj"

common=(-std=c++17 -O1 -g -fno-omit-frame-pointer -I"$root/src" $(pkg-config --cflags jsoncpp))
san=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
objs=()
for src in "$root"/src/joblang/*.cpp; do
  obj="$out/obj/$(basename "${src%.cpp}").o"
  objs+=("$obj")
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$root/src/joblang" -name '*.h' -newer "$obj" -print -quit)" ]; then
    "$cxx" "${common[@]}" "${san[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj" &
  fi
done
wait

status=0
for target in parse json; do
  bin="$out/fuzz_joblang_$target"
  "$cxx" "${common[@]}" "${san[@]}" -fsanitize=fuzzer "$root/fuzz/fuzz_joblang_$target.cpp" "${objs[@]}" \
    $(pkg-config --libs jsoncpp) -o "$bin"
  corpus="$out/corpus_$target"
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus_$target"/* "$corpus"/ 2>/dev/null || true
  echo "== fuzz_joblang_$target for ${secs}s"
  (cd "$out" && "$bin" -dict="$root/fuzz/joblang_$target.dict" -max_total_time="$secs" -max_len=8192 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus") || status=1
done

# The Modbus engine's receive and reply, TCP and RTU.
bin="$out/fuzz_modbus_frames"
"$cxx" "${common[@]}" "${san[@]}" -fsanitize=fuzzer "$root/fuzz/fuzz_modbus_frames.cpp" \
  "$root/src/remote/modbus_engine.cpp" -o "$bin"
corpus="$out/corpus_modbus"
mkdir -p "$corpus"
cp -n "$root/fuzz/corpus_modbus"/* "$corpus"/ 2>/dev/null || true
echo "== fuzz_modbus_frames for ${secs}s"
(cd "$out" && "$bin" -max_total_time="$secs" -max_len=1024 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus") || status=1
exit $status
