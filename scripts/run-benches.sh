#!/usr/bin/env bash
# Runs every benchmark program of the build, headless, in fresh data and runtime folders.
set -euo pipefail
build_dir=${1:-build}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data" "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 QT_MEDIA_BACKEND=ffmpeg
unset QUILLMERE_NATIVE_WORKSPACE

for bench in "$build_dir"/bench/bench_*; do
  if [ -f "$bench" ] && [ -x "$bench" ]; then
    "$bench"
  fi
done
