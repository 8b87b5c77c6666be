#!/usr/bin/env bash
# Runs the fuzz targets of a fuzzing build (make fuzz), each for FUZZ_SECONDS (60 by default) over
# its corpus in fuzz/corpus/<target>/, where libFuzzer adds what it finds. FUZZ_JOBS targets run at
# once (1 by default). Each target's output goes to <build>/fuzz-logs/<target>.log and an input
# that breaks it to <build>/fuzz-artifacts/<target>/; the closing table gives each target's runs,
# coverage and outcome. Fails when any target failed.
#
#   scripts/run-fuzz.sh [build-folder] [target...]      (every target by default)
set -euo pipefail
build_dir=${1:-build-fuzz}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build_dir"/fuzz/fuzz_*; do
    [ -f "$program" ] && [ -x "$program" ] && targets+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz targets in $build_dir/fuzz" >&2
  exit 1
fi

mkdir -p "$build_dir/fuzz-logs"
run_one() {
  local target=$1 build_dir=$2 root=$3 seconds=$4
  local corpus="$root/fuzz/corpus/$target" artifacts="$build_dir/fuzz-artifacts/$target/"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  # Leaks are not looked for: Qt keeps caches until exit. A single input may take 25 s (the agent
  # server waits for a tool's answer up to 20 s).
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/support/ubsan.supp \
  QT_QPA_PLATFORM=offscreen \
    "$build_dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" > "$build_dir/fuzz-logs/$target.log" 2>&1
}
export -f run_one
status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$build_dir" "$root" "$seconds" || status=1

printf '%-22s %12s %8s %8s  %s\n' target runs cov ft outcome
for target in "${targets[@]}"; do
  log="$build_dir/fuzz-logs/$target.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || true)
  ft=$(echo "$last" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*' || true)
  outcome=passed
  if ls "$build_dir/fuzz-artifacts/$target/" 2>/dev/null | grep -q .; then
    outcome="FAILED: $(ls "$build_dir/fuzz-artifacts/$target/" | head -1)"
    status=1
  fi
  printf '%-22s %12s %8s %8s  %s\n' "$target" "${runs:--}" "${cov:--}" "${ft:--}" "$outcome"
done
exit $status
