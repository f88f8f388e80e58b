#!/bin/sh
# pcx16.exe topcx under wine against the Linux command: the same PCX from
# the same PNG (the viewer's snapshot of the landscape).
#   test_windows_topcx.sh WINDOWS_BIN LINUX_BIN SOURCE_DIR
# Skipped (77) when the Linux build is not there.
set -eu
win=$1
linux=$2
src=$3
[ -x "$linux/pcx16" ] || { echo "no Linux build of pcx16 in $linux"; exit 77; }
[ -f "$win/pcx16.exe" ] || { echo "no pcx16.exe in $win: the command is not built for Windows"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$src/pictures" && PCX16_DISPLAY=headless PCX16_QUIET=1 PCX16_KEYS="$src/packaging/viewer-icon.keys" \
  PCX16_SNAPSHOT="$work/in.png" "$linux/viewer" >/dev/null)
(cd "$work" && "$linux/pcx16" topcx -f in.png linux.pcx)
(cd "$work" && wine "$win/pcx16.exe" topcx -f in.png win.pcx)
# Names as typed (the command line reaches the command in UTF-8, the
# decoding child included), and the child's refusals as on Linux.
cp "$work/in.png" "$work/café.png"
(cd "$work" && wine "$win/pcx16.exe" topcx -f café.png "été.pcx")
cmp "$work/win.pcx" "$work/été.pcx" || { echo "FAIL: an accented name gave another picture"; exit 1; }
mkdir "$work/folder.png"
printf 'not a picture' >"$work/text.png"
for bad in folder.png text.png nosuch.png; do
  want=$(cd "$work" && "$linux/pcx16" topcx -f "$bad" out.pcx 2>&1 || echo "exit $?")
  got=$(cd "$work" && wine "$win/pcx16.exe" topcx -f "$bad" out.pcx 2>&1 || echo "exit $?")
  [ "$got" = "$want" ] || { echo "FAIL: $bad: '$got', not '$want'"; exit 1; }
done
if cmp -s "$work/linux.pcx" "$work/win.pcx"; then
  echo "the same picture"
  exit 0
fi
# libimagequant's floating point runs on the C library's maths, mingw-w64's
# there and glibc's here (its compiler flags change nothing): the two runs
# may order the palette otherwise, or repeat another of its colours, while
# every pixel shows the same colour.
command -v pngtopnm >/dev/null || { echo "FAIL: the files differ and no pngtopnm compares their pixels"; exit 1; }
for side in linux win; do
  (cd "$work" && "$linux/pcx16" topng "$side.pcx" && pngtopnm "$side.png" >"$side.ppm")
done
if ! cmp -s "$work/linux.ppm" "$work/win.ppm"; then
  echo "FAIL: pcx16 topcx made a different picture ($(cmp -l "$work/linux.ppm" "$work/win.ppm" 2>/dev/null | wc -l) bytes of its pixels differ)"
  exit 1
fi
echo "the same pixels, the palette in another order ($(cmp -l "$work/linux.pcx" "$work/win.pcx" 2>/dev/null | wc -l) bytes of the files differ)"
