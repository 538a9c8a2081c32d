#!/usr/bin/env bash
# Runs the analyser (.clang-tidy) over the C++ files changed since a base commit and over the
# uncommitted changes: tidy.sh BUILD_DIR [BASE]. BASE defaults to $TIDY_BASE, else the commit
# before HEAD. A finding fails the run. A changed header is checked through the source file
# of the same name, when there is one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
base="${2:-${TIDY_BASE:-HEAD~1}}"
cd "$root"
if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "tidy: clang-tidy missing" >&2; exit 1
fi
git rev-parse -q --verify "$base^{commit}" >/dev/null || base="$(git rev-list --max-parents=0 HEAD | tail -1)"
mapfile -t changed < <( { git diff --name-only --diff-filter=d "$base" -- ; git ls-files --others --exclude-standard; } |
  grep -E '^(src|app|tests|bench|tools)/.*\.(cpp|h)$' | sort -u)
files=()
for f in "${changed[@]}"; do
  case "$f" in
    *.cpp) files+=("$f") ;;
    *.h) [ -f "${f%.h}.cpp" ] && files+=("${f%.h}.cpp") ;;
  esac
done
mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u | grep -v '^$' || true)
# Only files the build compiles have compile commands.
known=()
for f in "${files[@]}"; do grep -q "\"$root/$f\"" "$build/compile_commands.json" && known+=("$f"); done
if [ ${#known[@]} -eq 0 ]; then
  echo "tidy: no changed source files since $base"; exit 0
fi
echo "tidy: ${#known[@]} changed source files since $base"
printf '%s\n' "${known[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --warnings-as-errors='*' 2>/dev/null
echo "tidy: no findings"
