#!/usr/bin/env bash
# make package's Debian package: its control fields and its file list under /usr.
# Usage: package_test.sh <build folder>
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v dpkg-deb >/dev/null || { echo "SKIPPED: no dpkg-deb" >&2; exit 77; }
# Under /tmp whatever the machine's TMPDIR: the packer cannot name a file outside ASCII in the C locale.
work=$(mktemp -d /tmp/kpv-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Packed under a strict umask, the package's folders are still open to every user.
( cd "$build" && umask 077 && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1 ) || fail "cpack: $(tail -20 "$work/cpack.log")"
deb=$(ls "$work"/kestrane-viewer_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no package written: $(tail -20 "$work/cpack.log")"

[ "$(dpkg-deb -f "$deb" Package)" = kestrane-viewer ] || fail "Package field"
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "Section field"
[ -n "$(dpkg-deb -f "$deb" Version)" ] || fail "no Version"
[ -n "$(dpkg-deb -f "$deb" Architecture)" ] || fail "no Architecture"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libpng16-16 qt6-qpa-plugins xdg-utils; do
    grep -q "\b$dep\b" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

# Only the system's libraries: no compiler runtime, which a user's machine need not have.
! grep -q 'libomp' <<<"$depends" || fail "Depends names the compiler's OpenMP runtime: $depends"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/kestrane-viewer /usr/share/kestrane-viewer/Info.json /usr/share/kestrane-viewer/strings/en.strings \
         /usr/share/applications/org.kestrane.viewer.desktop /usr/share/metainfo/org.kestrane.viewer.metainfo.xml \
         /usr/share/man/man1/kestrane-viewer.1.gz /usr/share/doc/kestrane-viewer/copyright /usr/share/icons/hicolor/scalable/apps/org.kestrane.viewer.svg \
         /usr/share/icons/hicolor/48x48/apps/org.kestrane.viewer.png; do
    grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
closed=$(dpkg-deb -c "$deb" | awk '($1 ~ /^d/ && $1 != "drwxr-xr-x") || $1 !~ /^.r..r..r/' || true)
[ -z "$closed" ] || fail "closed to other users: $closed"
outside=$(grep -v -e '^/usr/' -e '^/$' "$work/files" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
dpkg-deb -x "$deb" "$work/root"
if command -v readelf >/dev/null; then
    ! readelf -d "$work/root/usr/bin/kestrane-viewer" | grep -q -e RUNPATH -e RPATH || fail "the program names a library path of its own"
fi
grep -qx 'Exec=/usr/bin/kestrane-viewer %F' "$work/root/usr/share/applications/org.kestrane.viewer.desktop" ||
    fail "the entry does not start /usr/bin/kestrane-viewer"
zcat "$work/root/usr/share/man/man1/kestrane-viewer.1.gz" | sed -n 1p | grep -q '^\.TH KESTRANE-VIEWER 1' || fail "man page header"
grep -q 'Copyright' "$work/root/usr/share/doc/kestrane-viewer/copyright" || fail "no copyright notice"
# The summary lines fit a terminal, as the package tools show them.
long=$(dpkg-deb -f "$deb" Description | awk 'length > 80')
[ -z "$long" ] || fail "description lines longer than 80 columns: $long"
echo "package ok"
