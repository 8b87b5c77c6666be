#!/usr/bin/env bash
# Runs every benchmark program of the build, headless, in fresh data and runtime folders; the
# generated workspaces are made once and shared by the programs of this run. Each program's
# results are also written as JSON to <build>/bench-results/. Extra arguments go to every program
# (for example --benchmark_filter=Fifty).
set -euo pipefail
build_dir=${1:-build}
shift || true

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data" "$scratch/config" "$scratch/runtime" "$scratch/workspaces"
chmod 700 "$scratch/runtime"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 QT_MEDIA_BACKEND=ffmpeg
export QUILLMERE_BENCH_CACHE="$scratch/workspaces"
unset QUILLMERE_NATIVE_WORKSPACE

results="$build_dir/bench-results"
mkdir -p "$results"
for bench in "$build_dir"/bench/bench_*; do
  name=$(basename "$bench")
  # The bare window is the start-up bench's reference program, not a benchmark of its own.
  if [ "$name" = bench_bare_window ] || [ ! -f "$bench" ] || [ ! -x "$bench" ]; then
    continue
  fi
  "$bench" --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@"
done
# One table of every figure that the programs reported with a reference (bench/BenchReport.h).
python3 "$(dirname "$0")/../bench/bench-table.py" "$results" "$build_dir/bench-results.md"
echo "Figures: $build_dir/bench-results.md"
