#!/usr/bin/env bash
# Builds the whole program and test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs the tests there. Leak detection stays on: a leak fails its test.
#
#   bash scripts/sanitize.sh [ctest arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-asan"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXLOCK_SANITIZE=ON \
    -DVEXLOCK_BUILD_BENCH=OFF -DVEXLOCK_WERROR="${VEXLOCK_WERROR:-OFF}" >/dev/null
cmake --build "$build"

# Any finding ends its test with a failure and a stack trace. strict_string_checks stays off:
# libxkbcommon (the program on X) strndup()s names that are not NUL-terminated, which is valid.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
ctest --test-dir "$build" --output-on-failure -j2 "$@"
