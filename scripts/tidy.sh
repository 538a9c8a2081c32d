#!/usr/bin/env bash
# Runs the formatter's check (.clang-format) and the analyser (.clang-tidy) over the C++ files
# changed since a base commit and over the uncommitted changes: tidy.sh BUILD_DIR [BASE].
# BASE defaults to $TIDY_BASE, else the commit before HEAD. A file off the format or a finding
# fails the run. A changed header is checked through the source file of the same name, when
# there is one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
base="${2:-${TIDY_BASE:-HEAD~1}}"
cd "$root"
for tool in clang-tidy clang-format; do
  command -v "$tool" >/dev/null 2>&1 || { echo "tidy: $tool missing" >&2; exit 1; }
done
git rev-parse -q --verify "$base^{commit}" >/dev/null || base="$(git rev-list --max-parents=0 HEAD | tail -1)"
mapfile -t changed < <( { git diff --name-only --diff-filter=d "$base" -- ; git ls-files --others --exclude-standard; } |
  grep -E '^(src|app|tests|bench|tools)/.*\.(cpp|h)$' | sort -u)
if [ ${#changed[@]} -gt 0 ]; then
  clang-format --dry-run --Werror "${changed[@]}"
fi
files=()
for f in "${changed[@]}"; do
  case "$f" in
    *.cpp) files+=("$f") ;;
    *.h) [ -f "${f%.h}.cpp" ] && files+=("${f%.h}.cpp") ;;
  esac
done
mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u | grep -v '^$' || true)
# The analyser reads no precompiled header of the compiler's: the build's commands without it. A
# library compiled in batches (ROBOT_UNITY) has a command for each batch: each of its sources gets
# the batch's command.
db="$(mktemp -d)"
trap 'rm -rf "$db"' EXIT
python3 - "$build/compile_commands.json" "$db/compile_commands.json" "$root" <<'PY'
import json, os, re, sys
entries, root, out = json.load(open(sys.argv[1])), sys.argv[3], []
for e in entries:
    e["command"] = re.sub(r" -include \S*cmake_pch\.hxx| -Winvalid-pch| -Wno-subobject-linkage", "", e["command"])
    if not re.search(r"/unity/\w+_\d+\.cpp$", e["file"]):
        out.append(e)
        continue
    for rel in re.findall(r'^#include "(.*)"$', open(e["file"]).read(), re.M):
        src = os.path.join(root, rel)
        out.append(dict(e, file=src, command=e["command"].replace(e["file"], src)))
json.dump(out, open(sys.argv[2], "w"))
PY
# Only files the build compiles have compile commands.
known=()
for f in "${files[@]}"; do grep -q "\"$root/$f\"" "$db/compile_commands.json" && known+=("$f"); done
if [ ${#known[@]} -eq 0 ]; then
  echo "tidy: no changed source files since $base"; exit 0
fi
echo "tidy: ${#known[@]} changed source files since $base"
printf '%s\n' "${known[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$db" --quiet --warnings-as-errors='*' 2>/dev/null
echo "tidy: no findings in ${#known[@]} files, ${#changed[@]} files formatted"
