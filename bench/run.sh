#!/usr/bin/env bash
# Runs every benchmark program of a build: bench/run.sh [build folder]
set -euo pipefail
build="${1:-build}"
"$build/bench/qv_bench_filebox_transfer" "$build/tests/qv-service-double" 1024 2>/dev/null
"$build/bench/qv_bench_folder_watcher" 10000 2>/dev/null
