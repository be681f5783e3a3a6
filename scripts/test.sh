#!/usr/bin/env bash
# Installs, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure
# The Debian package, checked by lintian.
bash scripts/check-package.sh build
# The same suite under AddressSanitizer and UBSan, then every fuzz target for a bounded time.
bash scripts/sanitize.sh
bash scripts/fuzz.sh "${VEXLOCK_FUZZ_SECONDS:-20}"
