#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a set time, several at once, then
# folds what each grew into its seeds, kept to a small covering set.
#
#   tests/fuzz/run.sh <build folder> <seconds per target> [targets at once] [runs]
#
# With a number of runs, each target stops after that many executions (or the
# time, whichever comes first); 0 leaves only the time.
#
# Each target's log is <build>/tests/<target>.log; the summary gives its
# executions and coverage as libFuzzer counts them.
set -euo pipefail

build="$1"
seconds="$2"
parallel="${3:-4}"
runs="${4:-0}"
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
  local limit=()
  ((runs > 0)) && limit=(-runs="$runs")
  "$bin/$name" -max_total_time="$seconds" "${limit[@]}" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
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

# Executions as libFuzzer counts them; coverage as its features (ft: edges
# and counters through the coverage shim) and the corpus it kept.
printf '%-24s %14s %8s %8s\n' target executions ft corpus
for name in "${targets[@]}"; do
  log="$bin/$name.log"
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)"
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")"
  corp="$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$done_line")"
  printf '%-24s %14s %8s %8s\n' "$name" "${execs:-?}" "${ft:-?}" "${corp:-?}"
done

# The seeds become the smallest set of inputs (greedy set cover) that keeps
# the coverage of the old seeds and the grown corpus together.
if ((failed == 0)); then
  for name in "${targets[@]}"; do
    merged="$bin/${name}_seeds"
    rm -rf "$merged" && mkdir -p "$merged"
    "$bin/$name" -set_cover_merge=1 "$merged" "$here/seeds/$name" "$bin/${name}_corpus" \
      >"$bin/$name.merge.log" 2>&1
    rm -rf "${here:?}/seeds/$name" && mv "$merged" "$here/seeds/$name"
  done
  echo "fuzz: seeds in tests/fuzz/seeds/ now cover what the corpora grew" >&2
fi
exit "$failed"
