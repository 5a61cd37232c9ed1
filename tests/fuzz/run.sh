#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a set time, several at once, then
# merges what each grew into its seeds (only inputs that add coverage).
#
#   tests/fuzz/run.sh <build folder> <seconds per target> [targets at once]
#
# Each target's log is <build>/tests/<target>.log; the summary gives its
# executions and coverage as libFuzzer counts them (cov: edges reached
# through the coverage shim, ft: features).
set -euo pipefail

build="$1"
seconds="$2"
parallel="${3:-4}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="$build/tests"

targets=()
for src in "$here"/fuzz_*.cpp; do
  name="$(basename "$src" .cpp)"
  [[ -x "$bin/$name" ]] || { echo "fuzz: $bin/$name is missing" >&2; exit 1; }
  targets+=("$name")
done

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_one() {
  local name="$1" corpus="$bin/${1}_corpus"
  mkdir -p "$corpus" "$here/seeds/$name"
  "$bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$bin/${name}-" "$corpus" "$here/seeds/$name" >"$bin/$name.log" 2>&1
}

failed=0
pids=()
names=()
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  run_one "$name" &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]} found a fault; see $bin/${names[$i]}.log" >&2
    failed=1
  fi
done

printf '%-24s %14s %8s %8s\n' target executions cov ft
for name in "${targets[@]}"; do
  log="$bin/$name.log"
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')"
  done_line="$(grep -E '^#[0-9]+ +DONE' "$log" | tail -1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")"
  printf '%-24s %14s %8s %8s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}"
done

if ((failed == 0)); then
  for name in "${targets[@]}"; do
    "$bin/$name" -merge=1 "$here/seeds/$name" "$bin/${name}_corpus" >"$bin/$name.merge.log" 2>&1
  done
  echo "fuzz: grown corpora merged into tests/fuzz/seeds/" >&2
fi
exit "$failed"
