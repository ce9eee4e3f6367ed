#!/usr/bin/env bash
# Fails when clang-format (with the .clang-format at the top) would change a C or C++ file of
# the project, and names the files. Fix them with: clang-format -i FILE...
#   scripts/check-format.sh          every tracked C/C++ file
#   scripts/check-format.sh FILE...  only these
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ $# -gt 0 ]; then
  files=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
  # A copy without git: the sources, not the build folders.
  mapfile -t files < <(find . -path './build*' -prune -o -type f \
    \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print |
    sed 's|^\./||' | sort)
fi

# One clang-format run for all files; each file it would change shows up in its complaints.
existing=()
for f in "${files[@]}"; do
  if [ -f "$f" ]; then existing+=("$f"); fi  # a tracked file deleted in the work tree is skipped
done
status=0
report=$(printf '%s\0' "${existing[@]}" |
  xargs -0 -r clang-format --dry-run --Werror 2>&1 >/dev/null) || status=$?
mapfile -t bad < <(printf '%s\n' "$report" |
  sed -n 's/^\(.*\):[0-9][0-9]*:[0-9][0-9]*: error: .*clang-format-violations.*/\1/p' | sort -u)
if [ "$status" -ne 0 ] && [ ${#bad[@]} -eq 0 ]; then
  echo "clang-format failed:" >&2
  printf '%s\n' "$report" >&2
  exit 1
fi

if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted with clang-format (.clang-format):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "Fix with: clang-format -i ${bad[*]}" >&2
  exit 1
fi
echo "Format: ${#existing[@]} files checked, all formatted."
