#!/bin/sh
# The Windows packages of a cross build (build-windows), under wine: the ZIP
# holds the programs, the window module with SDL2.dll beside it and the
# pictures, no manual pages or desktop entries, and runs unpacked; the
# installer installs silently, the installed viewer shows a picture as the
# build's does, and the uninstaller takes everything away again.
#   test_windows_package.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
fail=0
note() { echo "FAIL: $*"; fail=$((fail + 1)); }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="pcx16-$version-win64"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G "ZIP;NSIS" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
[ -f "$build/$name.zip" ] || { echo "FAIL: no $name.zip"; exit 1; }
[ -f "$build/$name.exe" ] || { echo "FAIL: no $name.exe"; exit 1; }

# What the ZIP holds.
(cd "$work" && cmake -E tar xf "$build/$name.zip")
root="$work/$name"
for f in bin/pcx16-viewer.exe bin/pcx16-converter.exe bin/pcx16-clock.exe bin/pcx16-cgaview.exe \
  lib/pcx16/pcx16_window.dll lib/pcx16/SDL2.dll share/pcx16/paysage.pcx \
  share/pcx16/mire.pcx share/pcx16/dialface.pcx; do
  [ -f "$root/$f" ] || note "the ZIP lacks $f"
done
[ -d "$root/share/man" ] && note "the ZIP holds manual pages"
[ -d "$root/share/applications" ] && note "the ZIP holds desktop entries"

# A headless run of the unpacked viewer: the build's snapshot exactly.
cp "$src/packaging/viewer-icon.keys" "$work/keys.txt"
shot() {  # program, snapshot
  (cd "$src/pictures" && PCX16_DISPLAY=headless PCX16_QUIET=1 PCX16_KEYS="$work/keys.txt" \
    PCX16_SNAPSHOT="$2" wine "$1" >/dev/null 2>&1)
}
shot "$build/bin/viewer.exe" "$work/build.png" || note "the build's viewer failed"
shot "$root/bin/pcx16-viewer.exe" "$work/zip.png" || note "the unpacked viewer failed"
cmp -s "$work/build.png" "$work/zip.png" || note "the unpacked viewer's snapshot differs"

# The installer, silently, into a folder of the wine prefix; then the uninstaller.
target='C:\pcx16-package-test'
unix=$(winepath -u "$target" 2>/dev/null)
rm -rf "$unix"
wine "$build/$name.exe" /S "/D=$target" >/dev/null 2>&1 || note "the installer failed"
[ -f "$unix/bin/pcx16-viewer.exe" ] || note "the installer put no bin/pcx16-viewer.exe"
[ -f "$unix/lib/pcx16/SDL2.dll" ] || note "the installer put no SDL2.dll beside the module"
if [ -f "$unix/bin/pcx16-viewer.exe" ]; then
  shot "$unix/bin/pcx16-viewer.exe" "$work/installed.png" || note "the installed viewer failed"
  cmp -s "$work/build.png" "$work/installed.png" || note "the installed viewer's snapshot differs"
fi
[ -f "$unix/Uninstall.exe" ] || note "no uninstaller"
if [ -f "$unix/Uninstall.exe" ]; then
  wine "$unix/Uninstall.exe" /S >/dev/null 2>&1 || note "the uninstaller failed"
  # The uninstaller runs on from a copy of itself: wait for it.
  for _ in $(seq 1 60); do
    [ -e "$unix/bin" ] || break
    sleep 0.5
  done
  [ -e "$unix/bin/pcx16-viewer.exe" ] && note "the uninstaller left the programs"
fi
[ "$fail" -eq 0 ] || { echo "$fail failure(s)"; exit 1; }
echo "ZIP $(du -k "$build/$name.zip" | cut -f1) KiB, installer $(du -k "$build/$name.exe" | cut -f1) KiB"
