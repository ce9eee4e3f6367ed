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
ls -1 build/bin
