#!/usr/bin/env bash
# Installs the built Debian package on a fresh Debian 12 made for the purpose and runs it from
# there: a throwaway root made with debootstrap (when a Debian mirror answers), the package
# installed with apt and its dependencies, then the installed program prints its version, starts
# its window once headless (offscreen) on a new workspace and quits after the first paint, shows its
# desktop entry registered for quillmere: links, and registers the daily backup's user timer for
# the installed program (through a stand-in systemctl, since a throwaway root runs no systemd).
# Without a reachable mirror the same checks run on this machine, and the package is removed after.
# Needs root. Run `make package` first.
#
#   scripts/try-package.sh [package.deb]     (default: the one in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-$(ls -t build/quillmere_*.deb 2>/dev/null | head -1)}
[ -n "$deb" ] && [ -f "$deb" ] || { echo "try-package: no package; run make package first." >&2; exit 1; }
deb=$(realpath "$deb")
[ "$(id -u)" -eq 0 ] || { echo "try-package: run as root (it makes a root folder or installs the package)." >&2; exit 1; }
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

scratch=$(mktemp -d /var/tmp/quillmere-try.XXXXXX)
root="$scratch/root"
mounted=()
installed_here=0
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  if [ "$installed_here" -eq 1 ]; then
    echo "== removing the package from this machine"
    apt-get purge -y -q quillmere >/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

step() { echo; echo "== $*"; }

# In the throwaway root, or on this machine.
inside() {
  if [ -d "$root/usr" ]; then
    chroot "$root" env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR=/tmp/runtime "$@"
  else
    env -i HOME="$scratch/home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR="$scratch/runtime" "$@"
  fi
}
home() { if [ -d "$root/usr" ]; then echo "$root/root"; else echo "$scratch/home"; fi; }

if command -v debootstrap >/dev/null && timeout 20 bash -c "exec 3<>/dev/tcp/$(sed -E 's#^[a-z]+://([^/:]+).*#\1#' <<<"$mirror")/80" 2>/dev/null; then
  step "a fresh Debian 12 in $root (debootstrap, minbase)"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$scratch/debootstrap.log" 2>&1 \
    || { tail -20 "$scratch/debootstrap.log"; exit 1; }
  for fs in proc sys dev; do
    mount --bind "/$fs" "$root/$fs"
    mounted+=("$root/$fs")
  done
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p "$root/tmp/runtime" && chmod 700 "$root/tmp/runtime"
  cp "$deb" "$root/tmp/"
  step "apt install ./$(basename "$deb")"
  inside sh -c "apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/$(basename "$deb")" \
    >"$scratch/apt.log" 2>&1 || { tail -30 "$scratch/apt.log"; exit 1; }
  grep -E '^(Setting up quillmere|[0-9]+ upgraded)' "$scratch/apt.log"
else
  step "no Debian mirror answers: installing on this machine (removed afterwards)"
  mkdir -p "$scratch/home" "$scratch/runtime" && chmod 700 "$scratch/runtime"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$scratch/apt.log" 2>&1 || { tail -30 "$scratch/apt.log"; exit 1; }
  installed_here=1
  grep -E '^(Setting up quillmere|[0-9]+ upgraded)' "$scratch/apt.log"
fi

step "dpkg -s quillmere"
inside dpkg -s quillmere | grep -E '^(Package|Status|Version|Depends):'
step "dpkg -L quillmere (programs and desktop files)"
inside dpkg -L quillmere | grep -E '^/usr/(bin|libexec/quillmere)/.|\.(desktop|xml|svg|gz)$'

step "quillmere --version"
version=$(inside quillmere --version)
echo "$version"
expected="Quillmere $(dpkg-deb -f "$deb" Version)"
[ "$version" = "$expected" ] || { echo "try-package: expected $expected" >&2; exit 1; }

step "the window, once, headless: it opens a new workspace and quits after its first paint"
inside env QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 QUILLMERE_STARTUP_PROBE=/tmp/probe quillmere \
  >"$scratch/window.log" 2>&1 || { cat "$scratch/window.log"; exit 1; }
probe=$( [ -d "$root/usr" ] && echo "$root/tmp/probe" || echo /tmp/probe )
[ -s "$probe" ] || { echo "try-package: the window never painted" >&2; cat "$scratch/window.log"; exit 1; }
echo "first paint: $(head -1 "$probe")"
workspace="$(home)/.local/share/Quillmere Native"
ls -l "$workspace/workspace.sqlite"
rm -f "$probe" "$probe.libraries"

step "the desktop entry and its quillmere: link handler (registered by desktop-file-utils' trigger)"
applications="$( [ -d "$root/usr" ] && echo "$root" )/usr/share/applications"
desktop-file-validate "$applications/com.dunmarrow.quillmere.desktop" && echo "desktop-file-validate: no problems"
grep 'x-scheme-handler/quillmere' "$applications/mimeinfo.cache" \
  || { echo "try-package: no handler registered for quillmere: links" >&2; exit 1; }

step "the daily backup's user timer, registered for the installed program"
stand_in="$( [ -d "$root/usr" ] && echo "$root" || echo "$scratch" )/usr/local/bin"
mkdir -p "$stand_in"
cat >"$stand_in/systemctl" <<'EOF'
#!/bin/sh
# A stand-in for systemd's systemctl: the timer is not enabled yet, and every change succeeds.
echo "systemctl $*" >>/tmp/systemctl.log
case "$*" in *is-enabled*) echo disabled; exit 1 ;; esac
exit 0
EOF
chmod 755 "$stand_in/systemctl"
python3 - "$workspace/workspace.sqlite" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
with db:
    db.executemany("INSERT OR REPLACE INTO settings(key, value) VALUES (?, ?)",
                   [("dailyBackupEnabled", "true"), ("dailyBackupRegistration", '"an older program"')])
EOF
if [ -d "$root/usr" ]; then
  inside quillmere --refresh-daily-backup-registration
else
  inside env PATH="$stand_in:/usr/bin:/bin" quillmere --refresh-daily-backup-registration
fi
unit="$(home)/.config/systemd/user/quillmere-daily-backup.service"
grep '^ExecStart=' "$unit"
grep -qx 'ExecStart="/usr/bin/quillmere" --daily-backup' "$unit" || { echo "try-package: the timer names another program" >&2; exit 1; }
sed 's/^/  /' "$( [ -d "$root/usr" ] && echo "$root" )/tmp/systemctl.log"
rm -f "$( [ -d "$root/usr" ] && echo "$root" )/tmp/systemctl.log"

step "the package installs and runs from its installed paths"
