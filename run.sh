#!/bin/bash
# Builds a release build, installs it into dist/ and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
tools/packages.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLW_BENCH=OFF
cmake --build "$BUILD" -j"$(nproc)"
# dist/ is the program directory and holds the user's data: install over it.
tools/install-over.sh "$BUILD" dist

# An installation creates the program's registry key.
"$BUILD/install/lwreg" create "Software\\Lanternwick"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Lanternwick needs a graphical display: set DISPLAY (or run it under xvfb-run)." >&2
  exit 1
fi
exec dist/LW "$@"
