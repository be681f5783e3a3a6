#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#
#   bash scripts/fuzz.sh [SECONDS]      (default 20 per target; try 600 for a longer run)
#
# Each target works on a copy of its seed corpus (tests/fuzz/corpus/<target>) in a scratch
# folder, so the committed seeds stay small. An input that crashes a target or makes it
# disagree with its reference is kept in build-fuzz/artifacts/; turn it into a regression test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
build="$root/build-fuzz"
targets=(fuzz_read_key_length fuzz_archive fuzz_password_record)

command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (bash scripts/install-deps.sh --test)" >&2; exit 1; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DVEXLOCK_FUZZ=ON -DVEXLOCK_BUILD_TESTS=OFF \
    -DVEXLOCK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
# The targets write small files for every input: memory-backed storage keeps them fast.
scratch="$work"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch="$(mktemp -d /dev/shm/vexlock-fuzz.XXXXXX)"; fi
trap 'rm -rf "$work" "$scratch"' EXIT

failed=0
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    cp "$root/tests/fuzz/corpus/$target/"* "$work/$target/"
    log="$work/$target.log"
    if TMPDIR="$scratch" "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$work/$target" >"$log" 2>&1; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
        echo "fuzz: $target: ${runs:-?} inputs in ${seconds} s, no failure"
    else
        failed=1
        echo "fuzz: $target FAILED; the input is in $build/artifacts/" >&2
        grep -E "mismatch|ERROR|SUMMARY|runtime error|Test unit written" "$log" >&2 || tail -n 30 "$log" >&2
    fi
done
exit "$failed"
