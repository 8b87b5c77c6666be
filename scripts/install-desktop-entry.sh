#!/usr/bin/env bash
# Installs the desktop entry (with the quillmere: URL scheme) into the user's applications folder.
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
entry=resources/quillmere.desktop
[ -f "$entry" ] || exit 0
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/scalable/apps"
mkdir -p "$icons"
cp resources/qrc/app/quillmere.svg "$icons/quillmere.svg"
sed "s|@QUILLMERE_BINARY@|$build_dir/src/quillmere|g" "$entry" > "$apps/quillmere.desktop"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$apps" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default quillmere.desktop x-scheme-handler/quillmere >/dev/null 2>&1 || true
fi
