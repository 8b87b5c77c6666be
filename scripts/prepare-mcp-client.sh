#!/usr/bin/env bash
# Installs the pinned MCP client and Inspector (tests/e2e/mcp/package-lock.json) once per lock
# file into the user's cache, and prints the folder that holds node_modules. Only the end-to-end
# tests need them; the program never runs Node.
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/../tests/e2e/mcp" && pwd)"
lock_hash="$(sha256sum "$source_dir/package-lock.json" | cut -c1-16)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/quillmere-node/$lock_hash"

mkdir -p "$(dirname "$cache")"
# Tests run side by side: one installs while the others wait for it.
exec 9>"$cache.lock"
flock 9
if [ ! -f "$cache/.done" ]; then
  rm -rf "$cache"
  mkdir -p "$cache"
  cp "$source_dir/package.json" "$source_dir/package-lock.json" "$cache/"
  (cd "$cache" && npm ci --no-audit --no-fund --silent >&2)
  touch "$cache/.done"
fi
echo "$cache"
