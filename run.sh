#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ -x build/bin/tarnwell ]; then
  exec build/bin/tarnwell "$@"
fi
echo "The program itself is not built yet. Built so far, in build/bin:"
echo "  libraries:  $(cd build/bin && ls -1 lib*.so | tr '\n' ' ')"
echo "  tests:      $(cd build/bin && ls -1 test_* fmodex_tests 2>/dev/null | wc -l) programs (./test.sh runs them)"
echo "  benchmarks: $(cd build/bin && ls -1 bench_* 2>/dev/null | tr '\n' ' ')"
