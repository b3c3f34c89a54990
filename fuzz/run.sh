#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang (their own build directory) and runs
# each for a bounded time: the remote protocol decoders from a generated seed
# corpus, the INI document reader, the .reg file reader and the mailer's SMTP reply
# reader, the store files' ACL reader, vestrelctl's base reader and the Mail page's typed values from the seeds in fuzz/corpus. A crash, a leak, an undefined-behaviour report or a failed
# invariant ends it with status 1 and leaves the input as crash-* in the
# build directory. New inputs the fuzzer finds stay in the build directory.
#
# usage: fuzz/run.sh [SECONDS PER TARGET (default 30)] [BUILD_DIR (default build-fuzz)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${2:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVESTREL_FUZZ=ON -DVESTREL_BUILD_TESTS=OFF -DVESTREL_BUILD_BENCH=OFF -DVESTREL_BUILD_UI=OFF > /dev/null
cmake --build "$build" --target remote_request_fuzz remote_fuzz_seeds ini_document_fuzz reg_file_reader_fuzz \
    smtp_reply_fuzz connection_report_fuzz acl_groups_fuzz mapping_input_fuzz base_text_fuzz mail_values_fuzz

# run TARGET MAX_LEN CORPUS...: the first corpus directory takes new inputs.
run() {
  local target=$1 max_len=$2
  shift 2
  echo "== $target"
  (cd "$build" && "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 "$@")
}

corpus="$build/fuzz/corpus/remote_request"
mkdir -p "$corpus"
"$build/fuzz/remote_fuzz_seeds" "$corpus"
run remote_request_fuzz 131072 "$corpus"

for parser in ini:ini_document_fuzz reg:reg_file_reader_fuzz smtp:smtp_reply_fuzz report:connection_report_fuzz acl:acl_groups_fuzz \
    mappings:mapping_input_fuzz base:base_text_fuzz mail:mail_values_fuzz; do
  found="$build/fuzz/corpus/${parser%%:*}"
  mkdir -p "$found"
  run "${parser#*:}" 65536 "$found" "$root/fuzz/corpus/${parser%%:*}"
done
