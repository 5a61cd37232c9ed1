#!/usr/bin/env bash
# The shell benchmarks (make bench): the application beside a bare WebKitGTK
# window, in a private X display and D-Bus session. Prints a Markdown table
# for bench/README.md. QV_BENCH_ROUNDS sets the number of launches of each.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-build}" && pwd)"

export QV_E2E_APP="$build/src/shell/quorvane-desktop"
export QV_E2E_SERVICE_DOUBLE="$build/tests/qv-service-double"
export QV_BENCH_BARE="$build/bench/bare-window"
export QV_BENCH_PAGE_DIR="$build/src/shell/ui-dist"
echo "== shell: start-up, memory, bridge round trip ($(nproc) cores, $(uname -m)) =="
node "$here/shell_bench.mjs"
echo "== shell: the same with every core busy =="
QV_BENCH_BUSY=1 node "$here/shell_bench.mjs"

echo "== page: drawing the agents panel with 500 agents =="
node "$here/agents_panel_bench.mjs"

echo "== tasks board: 1,000 tasks drawn, drop to requests, page size =="
QV_BENCH_BUILD="$build" node "$here/tasks_board_bench.mjs"

echo "== page: long lists drawn, poll tick =="
node "$here/page_panels_bench.mjs"

echo "== page: 66,000 files arriving in a watched folder while signed out =="
QV_E2E_BUILD_DIR="$build" node "$here/watched_flood_bench.mjs"

echo "== file box: upload and download beside curl; folder watcher =="
"$build/bench/qv_bench_filebox_transfer" "$build/tests/qv-service-double" 1024 2>/dev/null
"$build/bench/qv_bench_folder_watcher" 10000 2>/dev/null

echo "== runtime: a listing beside stalled downloads =="
"$build/bench/qv_bench_runtime" 40 2>/dev/null

echo "== text rules: the start of a 64 MiB address =="
"$build/bench/qv_bench_text_rules" 2>/dev/null
