#!/usr/bin/env bash
# Builds the fuzz targets with clang (their own build directory) and runs
# each for a bounded time from a generated seed corpus. A crash, a leak, an
# undefined-behaviour report or a failed invariant ends it with status 1 and
# leaves the input as crash-* in the build directory.
#
# usage: fuzz/run.sh [SECONDS (default 60)] [BUILD_DIR (default build-fuzz)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVESTREL_FUZZ=ON -DVESTREL_BUILD_TESTS=OFF -DVESTREL_BUILD_BENCH=OFF -DVESTREL_BUILD_UI=OFF > /dev/null
cmake --build "$build" --target remote_request_fuzz remote_fuzz_seeds connection_report_fuzz

corpus="$build/fuzz/corpus/remote_request"
mkdir -p "$corpus"
"$build/fuzz/remote_fuzz_seeds" "$corpus"
cd "$build"
"$build/fuzz/remote_request_fuzz" -max_total_time="$seconds" -max_len=131072 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "$corpus"

# The connection helper's report: a tenth of the time, from the seeds in the tree.
report_corpus="$build/fuzz/corpus/connection_report"
mkdir -p "$report_corpus"
cp "$root"/fuzz/seeds/connection_report/* "$report_corpus"/
"$build/fuzz/connection_report_fuzz" -max_total_time=$(( seconds / 10 + 1 )) -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "$report_corpus"
