#!/usr/bin/env bash
# Installs the desktop entry (with the quillmere: URL scheme) into the user's applications folder.
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
entry=resources/com.dunmarrow.quillmere.desktop
[ -f "$entry" ] || exit 0
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/scalable/apps"
mkdir -p "$icons"
cp resources/qrc/app/quillmere.svg "$icons/com.dunmarrow.quillmere.svg"
binary="$build_dir/src/quillmere"
case "$binary" in
  *$'\n'*|*$'\r'*) echo "install-desktop-entry: the program's path holds a line break; build it in another folder." >&2; exit 1 ;;
esac
# The Exec path as one quoted argument: inside the quotes ", `, $ and \ take a backslash; the
# value is then written as a desktop-entry string (each backslash doubled) with "%" as "%%".
quoted=$(printf '%s' "$binary" | sed -e 's/[\\"`$]/\\&/g')
exec_path=$(printf '"%s"' "$quoted" | sed -e 's/\\/\\\\/g' -e 's/%/%%/g')
# awk puts the value in without reading anything in it as a pattern or an escape.
EXEC_PATH="$exec_path" awk '
  BEGIN { marker = "@QUILLMERE_BINARY@"; value = ENVIRON["EXEC_PATH"] }
  {
    out = ""; rest = $0
    while ((i = index(rest, marker)) > 0) { out = out substr(rest, 1, i - 1) value; rest = substr(rest, i + length(marker)) }
    print out rest
  }' "$entry" > "$apps/com.dunmarrow.quillmere.desktop"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$apps" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default com.dunmarrow.quillmere.desktop x-scheme-handler/quillmere >/dev/null 2>&1 || true
fi
