#!/usr/bin/env bash
# Runs every test with CTest inside a private D-Bus session with a throwaway, unlocked keyring
# and fresh data and runtime folders, so that nothing touches the real user's keyring or data.
#
#   scripts/run-tests.sh [build-folder] [ctest arguments...]
set -euo pipefail
build_dir=${1:-build}
# Anything after the build folder goes to ctest as it is, e.g. `-R WorkspaceLifecycle`.
shift || true

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data" "$scratch/runtime" "$scratch/config" "$scratch/home"
chmod 700 "$scratch/runtime"

export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_MEDIA_BACKEND=ffmpeg
unset QUILLMERE_NATIVE_WORKSPACE

# TEST_JOBS, when set, limits how many tests run at once (make test-asan passes its JOBS).
jobs=${TEST_JOBS:-$(nproc 2>/dev/null || echo 2)}
dbus-run-session -- bash -c '
  printf "%s" "quillmere-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  build_dir=$1 jobs=$2; shift 2
  cd "$build_dir" && ctest --output-on-failure -j "$jobs" "$@"
' _ "$build_dir" "$jobs" "$@"
