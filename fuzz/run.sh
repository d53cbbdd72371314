#!/usr/bin/env bash
# Runs each fuzz target for FUZZ_SECONDS (default 60) with FUZZ_WORKERS
# processes (default 1) and prints its executions and crashes. FUZZ_RUNS, when
# set, ends a target sooner once its workers together ran that many inputs. A target's
# corpus grows in <build>/fuzz/corpus/<target>, starting from fuzz/corpus and
# the generated seeds; what broke it lands in <build>/fuzz/crashes/<target>.
# FUZZ_MAX_LEN (default 4096, libFuzzer's own) is its -max_len: the largest
# input it makes, and where longer seeds are cut. Cut seeds nested 100,000 deep
# are still far deeper than any reader allows; long runs set it above their
# 600 KB so that what grows from them keeps their whole depth.
# Usage: fuzz/run.sh BUILD_DIR [TARGET...]; exits 1 when any target crashed.
set -uo pipefail
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
seconds=${FUZZ_SECONDS:-60}
workers=${FUZZ_WORKERS:-1}
runs_each=-1
max_len=${FUZZ_MAX_LEN:-4096}
[ -n "${FUZZ_RUNS:-}" ] && runs_each=$(((FUZZ_RUNS + workers - 1) / workers))

# The dictionary each target's inputs are made of.
dict_for() {
  case $1 in
    docx_xml) echo "$here/dict/xml.dict" ;;
    docx_container | archive_entry_path | window_state) ;;
    *) echo "$here/dict/json.dict" ;;
  esac
}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

failed=0
printf '%-22s %14s %8s\n' target executions crashes
for t in "${targets[@]}"; do
  bin=$build/fuzz/$t
  if [ ! -x "$bin" ]; then
    printf '%-22s %14s %8s\n' "$t" - "not built"
    failed=1
    continue
  fi
  corpus=$build/fuzz/corpus/$t crashes=$build/fuzz/crashes/$t logs=$build/fuzz/logs/$t
  mkdir -p "$corpus" "$crashes" "$logs"
  rm -f "$logs"/*.log
  seeds=()
  for d in "$here/corpus/$t" "$build/fuzz/seeds/$t"; do [ -d "$d" ] && seeds+=("$d"); done
  dict=$(dict_for "$t")
  pids=()
  for w in $(seq 1 "$workers"); do
    "$bin" -max_total_time="$seconds" -runs="$runs_each" -timeout=60 -print_final_stats=1 -artifact_prefix="$crashes/" \
      ${dict:+-dict="$dict"} -max_len="$max_len" "$corpus" ${seeds[@]+"${seeds[@]}"} >"$logs/worker-$w.log" 2>&1 &
    pids+=($!)
  done
  crashed=0
  for p in "${pids[@]}"; do wait "$p" || crashed=$((crashed + 1)); done
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs"/*.log | awk '{s += $1} END {print s + 0}')
  printf '%-22s %14s %8s\n' "$t" "$runs" "$crashed"
  if [ "$crashed" -gt 0 ]; then
    failed=1
    for l in "$logs"/*.log; do tail -n 40 "$l"; done
    echo "  inputs that broke it: $crashes"
  fi
done
exit $failed
