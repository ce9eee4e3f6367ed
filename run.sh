#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program (arguments go to the program, e.g. a
# list file to open).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./scripts/deps.sh
jobs=${TARNWELL_JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target tarnwell
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Tarnwell is built (build/bin/tarnwell), but there is no display to show its window on." >&2
  echo "Start it on a desktop, or on a virtual display:" >&2
  echo "  xvfb-run -a ./run.sh" >&2
  exit 1
fi
exec build/bin/tarnwell "$@"
