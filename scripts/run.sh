#!/usr/bin/env bash
# Installs, builds and starts Vexlock 2 in build/run, which holds the default password's
# record md5 (made by the build, never overwritten once there).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target vexlock
cd build/run
exec ../vexlock
