#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   ./test.sh            plain build, then the address+undefined and thread sanitizer builds
#   ./test.sh plain      only the plain build (likewise: asan, tsan)
# Every C/C++ file must be formatted (scripts/check-format.sh) before anything is built. With
# CI=true compiler warnings are errors.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./scripts/deps.sh
./scripts/check-format.sh

werror=OFF
[ "${CI:-}" = true ] && werror=ON

jobs=$(nproc)
variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=(plain asan tsan)

export QT_QPA_PLATFORM=offscreen
export TARNWELL_AUDIO_OUTPUT=nosound_nrt

for v in "${variants[@]}"; do
  case "$v" in
    plain) dir=build;      san="" ;;
    asan)  dir=build-asan; san="address,undefined" ;;
    tsan)  dir=build-tsan; san="thread" ;;
    *) echo "unknown variant: $v" >&2; exit 2 ;;
  esac
  echo "== $v build =="
  bench=ON
  [ "$v" = plain ] || bench=OFF
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_SANITIZE="$san" \
        -DTARNWELL_BUILD_BENCH=$bench -DTARNWELL_WERROR=$werror >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== $v tests =="
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
done
