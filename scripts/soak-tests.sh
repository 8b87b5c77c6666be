#!/usr/bin/env bash
# Runs the whole suite N times on a clean clone of the current branch while every core is kept
# busy, the way a loaded CI machine runs it, and prints each run's failures. Builds once (ccache
# makes a fresh clone's build mostly cache hits), then runs CTest with as many jobs as cores.
#
#   scripts/soak-tests.sh [N]        N runs, 5 when not given
#
# The clone takes the branch's last commit: commit what should be soaked first. BUILD_LOCK, when
# set, names a lock file the build waits for (where several builds share one machine). The logs of
# every run stay in the folder printed at the end. Exits non-zero when any run had a failure.
set -euo pipefail

runs=${1:-5}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "Give the number of runs as a whole number, e.g. scripts/soak-tests.sh 5." >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
branch=$(git -C "$source_dir" rev-parse --abbrev-ref HEAD)
cores=$(nproc 2>/dev/null || echo 2)
scratch=$(mktemp -d)
logs=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-soak-logs.XXXXXX")

busy=()
stop_busy() {
  local pid
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${busy[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  busy=()
}
trap 'stop_busy; rm -rf "$scratch"' EXIT

echo "Cloning $branch into $scratch."
git clone --quiet --branch "$branch" "$source_dir" "$scratch/quillmere"
cd "$scratch/quillmere"

echo "Building once."
if [[ -n ${BUILD_LOCK:-} ]]; then
  flock "$BUILD_LOCK" make build >"$logs/build.log" 2>&1 || { tail -n 40 "$logs/build.log"; exit 1; }
else
  make build >"$logs/build.log" 2>&1 || { tail -n 40 "$logs/build.log"; exit 1; }
fi

# One busy process on every core for as long as the tests run.
for ((core = 0; core < cores; ++core)); do
  yes >/dev/null &
  busy+=("$!")
done

failed_runs=0
for ((run = 1; run <= runs; ++run)); do
  log="$logs/run-$run.log"
  started=$SECONDS
  status=0
  TEST_JOBS=$cores scripts/run-tests.sh build >"$log" 2>&1 || status=$?
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary (exit status $status)")
  echo "Run $run of $runs: $summary, $((SECONDS - started)) s."
  if [[ $status -ne 0 ]]; then
    failed_runs=$((failed_runs + 1))
    # CTest lists the failed tests after this line.
    sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || echo "  (see $log)"
  fi
done
stop_busy

echo "$((runs - failed_runs)) of $runs runs passed. Logs: $logs"
[[ $failed_runs -eq 0 ]]
