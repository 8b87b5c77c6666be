#!/usr/bin/env bash
# The Debian package as `make package` builds it: made here with CPack from the build as it stands,
# then its control fields, its files, the desktop entry, the AppStream metadata and the manual page
# are checked, and the program unpacked from it prints the package's version.
#
#   tests/package/check-package.sh BUILD_FOLDER VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/quillmere_*.deb)
[ "$(basename "$deb")" = "quillmere_${version}_$(dpkg --print-architecture).deb" ] || fail "package file named $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillmere ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Section)" = editors ] || fail "Section: $(field Section)"
depends=$(field Depends)
# Worked out from the programs (a sample), and named by hand for what is loaded at run time.
for package in libc6 libqt6widgets6 libqt6network6 libsqlite3-0 libssl3 libqt6webenginewidgets6 libqt6multimedia6 \
               libarchive13 libavformat59 libavcodec59 libavutil57 libswscale6 libsecret-1-0 \
               gstreamer1.0-plugins-base qt6-image-formats-plugins; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done

dpkg-deb -c "$deb" | awk '{print $1, $6}' >"$scratch/contents"
for path in ./usr/bin/quillmere ./usr/libexec/quillmere/quillmere-signin ./usr/libexec/quillmere/quillmere-run-supervisor; do
  grep -q "^-rwxr-xr-x $path$" "$scratch/contents" || fail "$path missing or not an executable for all"
done
for path in ./usr/libexec/quillmere/quillmere-video-player.so ./usr/share/applications/com.dunmarrow.quillmere.desktop \
            ./usr/share/icons/hicolor/scalable/apps/com.dunmarrow.quillmere.svg \
            ./usr/share/metainfo/com.dunmarrow.quillmere.metainfo.xml ./usr/share/man/man1/quillmere.1.gz \
            ./usr/share/doc/quillmere/copyright ./usr/share/doc/quillmere/changelog.gz; do
  grep -q " $path$" "$scratch/contents" || fail "$path missing"
done
if grep -v '^d' "$scratch/contents" | grep -Ev ' \./usr/(bin|libexec/quillmere|share/(applications|icons|metainfo|man|doc))/' ; then
  fail "files outside the expected folders (above)"
fi

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
entry="$root/usr/share/applications/com.dunmarrow.quillmere.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
grep -qx 'Exec=quillmere %u' "$entry" || fail "the entry does not start the installed program: $(grep ^Exec= "$entry")"
grep -qx 'MimeType=x-scheme-handler/quillmere;' "$entry" || fail "the entry does not handle quillmere: links"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --pedantic --no-net --explain "$root/usr/share/metainfo/com.dunmarrow.quillmere.metainfo.xml" \
    >"$scratch/appstream.log" 2>&1 || { cat "$scratch/appstream.log"; fail "appstreamcli validate --pedantic"; }
fi
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$root/usr/share/man/man1/quillmere.1.gz" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
zcat "$root/usr/share/man/man1/quillmere.1.gz" | grep -qF 'stage\-workspace' || fail "the manual page lacks a mode"

# Debian's own checks of a package: no error.
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 \
    || { cat "$scratch/lintian.log"; fail "lintian found errors"; }
fi

out=$(env -u QUILLMERE_NATIVE_WORKSPACE "$root/usr/bin/quillmere" --version)
[ "$out" = "Quillmere $version" ] || fail "quillmere --version printed: $out"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks of the package failed"
  exit 1
fi
echo "the package $(basename "$deb") holds what it should"
