#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS defaults to 20 per target (try 600 for a longer run); without TARGETs every target runs.
#
# Each target works on a copy of its seed corpus (tests/fuzz/corpus/<target>) in a scratch
# folder, so the committed seeds stay small. An input that crashes a target or makes it
# disagree with its reference is kept in build-fuzz/artifacts/; turn it into a regression test.
# Each target's line gives its rate: inputs per second, and per second of processor time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
build="$root/build-fuzz"
targets=(fuzz_read_key_length fuzz_archive fuzz_password_record fuzz_cli_arguments)
if [ $# -gt 1 ]; then
    shift
    for target in "$@"; do
        [[ " ${targets[*]} " == *" $target "* ]] || { echo "fuzz: no target $target (${targets[*]})" >&2; exit 2; }
    done
    targets=("$@")
fi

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

# Each target's rate: inputs per second of the run, and per second of processor time, which
# stays comparable when other work shares the machine.
rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%d", (t > 0 ? n / t : 0) }'; }

# AddressSanitizer keeps freed blocks poisoned in a quarantine of 256 MiB by default, so every
# input works in memory no cache holds; 16 MiB still spans several inputs' frees, and an input
# that uses a block it freed itself is caught as before.
asan_options="quarantine_size_mb=16"

failed=0
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    cp "$root/tests/fuzz/corpus/$target/"* "$work/$target/"
    log="$work/$target.log"
    TIMEFORMAT='%R %U %S'
    if { time TMPDIR="$scratch" ASAN_OPTIONS="${ASAN_OPTIONS:-$asan_options}" \
        "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$work/$target" >"$log" 2>&1; } 2>"$work/$target.time"; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
        read -r wall user system <"$work/$target.time"
        cpu="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')"
        echo "fuzz: $target: ${runs:-0} inputs in ${wall} s, no failure;" \
            "$(rate "${runs:-0}" "$wall") inputs/s," \
            "$(rate "${runs:-0}" "$cpu") per processor second"
    else
        failed=1
        echo "fuzz: $target FAILED; the input is in $build/artifacts/" >&2
        grep -E "mismatch|ERROR|SUMMARY|runtime error|Test unit written" "$log" >&2 || tail -n 30 "$log" >&2
    fi
done
exit "$failed"
