#!/usr/bin/env bash
# Starts the built app. WebEngine refuses to run as root with its sandbox on.
set -euo pipefail
build_dir=${1:-build}
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QT_MEDIA_BACKEND=${QT_MEDIA_BACKEND:-ffmpeg}
exec "$build_dir/src/quillmere"
