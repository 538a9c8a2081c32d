#!/usr/bin/env bash
# Builds the job-language, Modbus and dispatcher fuzz targets with libFuzzer, ASan and UBSan (clang
# from Debian's "clang" package) and runs each for a bounded time. Not part of the normal build or tests.
# FUZZ_ONLY=dispatcher (or joblang, modbus, pallet, camera, msg, files, press) runs one of them.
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
only="${FUZZ_ONLY:-}"
[ -z "$only" ] || [ "$only" = joblang ] || objs=()
for target in parse json; do
  [ ${#objs[@]} -gt 0 ] || break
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
if [ -z "$only" ] || [ "$only" = modbus ]; then
  bin="$out/fuzz_modbus_frames"
  "$cxx" "${common[@]}" "${san[@]}" -fsanitize=fuzzer "$root/fuzz/fuzz_modbus_frames.cpp" \
    "$root/src/remote/modbus_engine.cpp" -o "$bin"
  corpus="$out/corpus_modbus"
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus_modbus"/* "$corpus"/ 2>/dev/null || true
  echo "== fuzz_modbus_frames for ${secs}s"
  (cd "$out" && "$bin" -max_total_time="$secs" -max_len=1024 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$corpus") || status=1
fi

# The pallet parameter file reader and the pallet geometry.
if [ -z "$only" ] || [ "$only" = pallet ]; then
  bin="$out/fuzz_pallet_file"
  "$cxx" "${common[@]}" "${san[@]}" -fsanitize=fuzzer "$root/fuzz/fuzz_pallet_file.cpp" \
    "$root/src/pallet/pallet_entry.cpp" "$root/src/pallet/pallet_unit.cpp" "$root/src/pallet/layer_patterns.cpp" \
    $(pkg-config --libs jsoncpp) -o "$bin"
  corpus="$out/corpus_pallet"
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus_pallet"/* "$corpus"/ 2>/dev/null || true
  echo "== fuzz_pallet_file for ${secs}s"
  (cd "$out" && "$bin" -max_total_time="$secs" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$corpus") || status=1
fi

# The dispatcher's request readers: the whole controller's libraries, built by CMake with clang.
if [ -z "$only" ] || [ "$only" = dispatcher ]; then
  CC="${FUZZ_CC:-clang}" CXX="$cxx" bash "$root/scripts/build.sh" "$out/cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DROBOT_SANITIZE=address -DROBOT_FUZZ=ON -DROBOT_BUILD_TESTS=OFF \
    -DROBOT_BUILD_BENCH=OFF -DROBOT_UNITY=8 >/dev/null
  BUILD_TARGET=fuzz_dispatcher bash "$root/scripts/build.sh" "$out/cmake" >/dev/null
  corpus="$out/corpus_dispatcher"
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus_dispatcher"/* "$corpus"/ 2>/dev/null || true
  echo "== fuzz_dispatcher for ${secs}s"
  # Leaks are checked: a request must give back what it took.
  (cd "$out" && "$out/cmake/bin/fuzz_dispatcher" -dict="$root/fuzz/dispatcher.dict" -max_total_time="$secs" \
      -max_len=4096 -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 "$corpus") || status=1
fi

# The camera answer parsers of the vision craft, in the same CMake tree.
if [ -z "$only" ] || [ "$only" = camera ]; then
  CC="${FUZZ_CC:-clang}" CXX="$cxx" bash "$root/scripts/build.sh" "$out/cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DROBOT_SANITIZE=address -DROBOT_FUZZ=ON -DROBOT_BUILD_TESTS=OFF \
    -DROBOT_BUILD_BENCH=OFF -DROBOT_UNITY=8 >/dev/null
  BUILD_TARGET=fuzz_camera_parse bash "$root/scripts/build.sh" "$out/cmake" >/dev/null
  corpus="$out/corpus_camera"
  mkdir -p "$corpus"
  echo "== fuzz_camera_parse for ${secs}s"
  (cd "$out" && "$out/cmake/bin/fuzz_camera_parse" -max_total_time="$secs" -max_len=6000 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 "$corpus") || status=1
fi
# The message channels' framing and position parser, in the same CMake tree.
if [ -z "$only" ] || [ "$only" = msg ]; then
  CC="${FUZZ_CC:-clang}" CXX="$cxx" bash "$root/scripts/build.sh" "$out/cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DROBOT_SANITIZE=address -DROBOT_FUZZ=ON -DROBOT_BUILD_TESTS=OFF \
    -DROBOT_BUILD_BENCH=OFF -DROBOT_UNITY=8 >/dev/null
  BUILD_TARGET=fuzz_msg_receive bash "$root/scripts/build.sh" "$out/cmake" >/dev/null
  corpus="$out/corpus_msg"
  mkdir -p "$corpus"
  echo "== fuzz_msg_receive for ${secs}s"
  (cd "$out" && "$out/cmake/bin/fuzz_msg_receive" -max_total_time="$secs" -max_len=6000 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 "$corpus") || status=1
fi
# The file channel's command handling and the press-line link's frames, in the same CMake tree.
for target in file_channel press_frame; do
  case "$target" in file_channel) name=files ;; press_frame) name=press ;; esac
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  CC="${FUZZ_CC:-clang}" CXX="$cxx" bash "$root/scripts/build.sh" "$out/cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DROBOT_SANITIZE=address -DROBOT_FUZZ=ON -DROBOT_BUILD_TESTS=OFF \
    -DROBOT_BUILD_BENCH=OFF -DROBOT_UNITY=8 >/dev/null
  BUILD_TARGET="fuzz_$target" bash "$root/scripts/build.sh" "$out/cmake" >/dev/null
  corpus="$out/corpus_$target"
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${secs}s"
  (cd "$out" && "$out/cmake/bin/fuzz_$target" -dict="$root/fuzz/$target.dict" -max_total_time="$secs" -max_len=8192 \
      -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 "$corpus") || status=1
done
exit $status
