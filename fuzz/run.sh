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
cmake --build "$build" --target remote_request_fuzz remote_fuzz_seeds smtp_reply_fuzz

corpus="$build/fuzz/corpus/remote_request"
mkdir -p "$corpus"
"$build/fuzz/remote_fuzz_seeds" "$corpus"
cd "$build"
"$build/fuzz/remote_request_fuzz" -max_total_time="$seconds" -max_len=131072 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "$corpus"

# The SMTP reply reader, from the seeds kept in the tree (copied, so that the
# run's findings stay in the build directory).
smtp_corpus="$build/fuzz/corpus/smtp_reply"
mkdir -p "$smtp_corpus"
cp "$root/fuzz/seeds/smtp_reply/"* "$smtp_corpus/"
"$build/fuzz/smtp_reply_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "$smtp_corpus"
