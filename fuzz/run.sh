#!/usr/bin/env bash
# Runs the fuzz targets of the fuzz preset's build on their seed corpora.
#   bash fuzz/run.sh [-t SECONDS] [-p PARALLEL] [-w WORKERS] [TARGET...]
# Every target (or each one named: ppm_header, settings, ...) runs for SECONDS
# (default 5), PARALLEL targets at a time (default 1), each with WORKERS
# processes (default 1). A run is bounded by time and memory: at most
# QV_FUZZ_RSS_MB (default 2048) MB per process, and an input that takes more
# than QV_FUZZ_TIMEOUT (default 10) seconds counts as a hang. QV_FUZZ_SEED
# fixes libFuzzer's random seed. Inputs that find new paths are kept in
# build/fuzz/corpus/<target>/ for the next run, crashes in
# build/fuzz/findings/<target>/, logs in build/fuzz/logs/; each target's
# TMPDIR is build/fuzz/tmp/<target>/. Fails when any
# target finds a crash, a hang, a leak or a broken check.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=5 parallel=1 workers=1
while getopts t:p:w: opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    p) parallel=$OPTARG ;;
    w) workers=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=build/fuzz
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(ppm_header settings paper_info cache_file unit_row repeat_codes level_codes level_row
    inspect_job filter raster_source raster_job)
fi
mkdir -p "$build/logs"

# One target: its seeds and the inputs of mended faults (fuzz/regressions/)
# first, every one of which must pass, then fuzzing until the time is up. The messages of the library are silenced by the targets themselves.
run_one() {
  local t=$1 bin="$build/fuzz/fuzz_$1"
  local corpus="$build/corpus/$t" findings="$build/findings/$t" log="$build/logs/$t.log"
  # A folder of its own for the scratch files and the filter's temporary files:
  # away from whatever else happens in /tmp.
  local tmp="$build/tmp/$t"
  mkdir -p "$corpus" "$findings" "$tmp"
  local args=(-max_total_time="$seconds" -rss_limit_mb="${QV_FUZZ_RSS_MB:-2048}"
    -timeout="${QV_FUZZ_TIMEOUT:-10}" -artifact_prefix="$findings/" -print_final_stats=1)
  [ -n "${QV_FUZZ_SEED:-}" ] && args+=(-seed="$QV_FUZZ_SEED")
  if ((workers > 1)); then
    # libFuzzer's -fork mode shares one corpus among the workers.
    args+=(-fork="$workers" -ignore_crashes=0)
  fi
  local seeds=("fuzz/corpus/$t")
  [ -d "fuzz/regressions/$t" ] && seeds+=("fuzz/regressions/$t")
  if TMPDIR=$(realpath "$tmp") "$bin" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    local runs speed
    if ((workers > 1)); then  # the fork mode's last progress line: "#runs: cov: ..."
      runs=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 | sed -E 's/^#([0-9]+):.*/\1/')
      speed=$((runs / seconds))
    else
      runs=$(awk '/^stat::number_of_executed_units:/ {s += $2} END {print s + 0}' "$log")
      speed=$(awk '/^stat::average_exec_per_sec:/ {s += $2} END {print s + 0}' "$log")
    fi
    printf '%-13s ok: %s runs in %s s (%s/s)\n' "$t" "$runs" "$seconds" "$speed"
  else
    printf '%-13s FAILED (%s): see %s\n' "$t" "$(grep -m1 -hE 'ERROR|FUZZ CHECK|SUMMARY' "$log" ||
      echo "exit status")" "$log"
    grep -h 'Test unit written to' "$log" | sed 's/^/              /' || true
    return 1
  fi
}

[ -x "$build/fuzz/fuzz_${targets[0]}" ] || {
  echo "no fuzz build: cmake --preset fuzz && cmake --build --preset fuzz" >&2
  exit 2
}
failed=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  if ((++running >= parallel)); then
    wait -n || ((++failed))
    ((running--))
  fi
done
while ((running > 0)); do
  wait -n || ((++failed))
  ((running--))
done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
((failed == 0))
