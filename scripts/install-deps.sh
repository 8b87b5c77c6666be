#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Quillmere needs.
# Idempotent: installs only what is missing, and runs `apt-get update` once when something is.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  qt6-base-dev qt6-svg-dev qt6-charts-dev qt6-webengine-dev qt6-multimedia-dev qt6-websockets-dev
  qt6-image-formats-plugins gstreamer1.0-plugins-base
  qcoro-qt6-dev qtkeychain-qt6-dev libsqlite3-dev libarchive-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev libssl-dev openssl zlib1g-dev libbrotli-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libpsl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth imagemagick fonts-dejavu-core fonts-noto-color-emoji dbus-daemon gnome-keyring libsecret-1-0 libsecret-tools
  desktop-file-utils libglib2.0-bin python3-fonttools python3-brotli zip unzip
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The fonts and icons are fetched from the npm registry at configure time; any npm will do. Node
# also runs the official MCP client and Inspector in the agent server's end-to-end tests.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs)
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages already installed"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
