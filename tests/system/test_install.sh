#!/bin/sh
# Installs the build into a fresh prefix and runs every installed program
# headless from folders of its own, with the installed pictures; then makes
# the Debian package from the same rules and lists its files.
#   test_install.sh BUILD_DIR
set -u
build=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pcx16-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# expect WHAT FILE TEXT: FILE holds TEXT (a fixed string).
expect() {
  grep -qF -- "$3" "$2" || { fail "$1: no \"$3\" in $2:"; cat "$2" >&2; }
}
# headless DIR PROGRAM KEYS [VAR=VALUE...]: runs the installed program in DIR.
headless() {
  dir=$1 program=$2 keys=$3
  shift 3
  (cd "$dir" && printf '%b' "$keys" |
    env -u PCX16_KEYS -u PCX16_SNAPSHOT -u PCX16_QUIET PCX16_DISPLAY=headless PCX16_TIME=10:09:30 \
      "$@" timeout 60 "$prefix/bin/pcx16-$program" >"$tmp/out" 2>"$tmp/err")
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log" >&2; fail "cmake --install"; exit 1; }
share=$prefix/share/pcx16
for f in bin/pcx16-viewer bin/pcx16-converter bin/pcx16-clock bin/pcx16-cgaview \
  lib/pcx16/pcx16_window.so share/pcx16/mire.pcx share/pcx16/dialface.pcx \
  share/pcx16/mirecga.pcx share/pcx16/bald.pcx share/man/man1/pcx16-viewer.1.gz \
  share/man/man1/pcx16-converter.1.gz share/man/man1/pcx16-clock.1.gz \
  share/man/man1/pcx16-cgaview.1.gz share/doc/pcx16/copyright share/doc/pcx16/changelog.Debian.gz \
  share/applications/pcx16-clock.desktop share/applications/pcx16-viewer.desktop \
  share/icons/hicolor/128x128/apps/pcx16-clock.png \
  share/icons/hicolor/128x128/apps/pcx16-viewer.png; do
  [ -s "$prefix/$f" ] || fail "not installed: $f"
done

# The programs, run in the pictures' folder (the converter in a copy of it,
# as it writes there), each to its normal end.
work=$tmp/work
mkdir -p "$work" && cp "$share/bald.pcx" "$work/"
headless "$share" viewer 'mire\n ' PCX16_SNAPSHOT="$tmp/viewer.png" || fail "viewer: exit $?"
expect viewer "$tmp/out" "Nom de l'image PCX couleur à charger(sans extention) ?"
[ -s "$tmp/viewer.png" ] || fail "viewer: no snapshot"
[ -s "$tmp/err" ] && fail "viewer: notes on stderr: $(cat "$tmp/err")"
headless "$share" clock '{wait 2} ' PCX16_SNAPSHOT="$tmp/clock.png" || fail "clock: exit $?"
[ -s "$tmp/clock.png" ] || fail "clock: no snapshot"
[ -s "$tmp/err" ] && fail "clock: notes on stderr in the pictures' folder: $(cat "$tmp/err")"
headless "$share" cgaview 'mirecga\n ' PCX16_SNAPSHOT="$tmp/cga.png" || fail "cgaview: exit $?"
[ -s "$tmp/cga.png" ] || fail "cgaview: no snapshot"
headless "$work" converter 'bald\n \n100\n100\n147\n219\n ' || fail "converter: exit $?"
expect converter "$work/bald" "CONST bald : Array [ 1..2886] of Byte = "

# The installed programs find their window module: without a display they
# say there is none, not that the module is missing.
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u PCX16_DISPLAY SDL_VIDEODRIVER=x11 \
  "$prefix/bin/pcx16-viewer" </dev/null >/dev/null 2>"$tmp/err")
[ $? -eq 1 ] || fail "window without a display: exit code"
expect "installed window" "$tmp/err" "cannot open a window"
grep -q "module" "$tmp/err" && fail "installed viewer misses its module: $(cat "$tmp/err")"
# A copy without the module names the folders it looked in.
mkdir -p "$tmp/copy" && cp "$prefix/bin/pcx16-viewer" "$tmp/copy/"
(cd "$work" && env -u DISPLAY -u PCX16_DISPLAY DISPLAY=:99 "$tmp/copy/pcx16-viewer" \
  </dev/null >/dev/null 2>"$tmp/err")
[ $? -eq 1 ] || fail "copied viewer without its module: exit code"
expect "copied viewer" "$tmp/err" "pcx16_window.so is in none of $tmp/copy, "

# With a display, the installed clock and a copy of the viewer with the module
# beside it open their windows and run until stopped.
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null; rm -rf "$tmp"' EXIT
  for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  [ -s "$tmp/display" ] || fail "Xvfb gave no display within 20 s"
  display=:$(cat "$tmp/display")
  mkdir -p "$tmp/copy2" && cp "$prefix/bin/pcx16-viewer" "$prefix/lib/pcx16/pcx16_window.so" "$tmp/copy2/"
  for program in "$prefix/bin/pcx16-clock" "$tmp/copy2/pcx16-viewer"; do
    (cd "$share" && env -u PCX16_DISPLAY DISPLAY="$display" SDL_AUDIODRIVER=dummy \
      timeout 3 "$program" </dev/null >/dev/null 2>"$tmp/err")
    code=$?
    [ $code -eq 124 ] || fail "$program in a window: exit $code, $(cat "$tmp/err")"
  done
  kill "$xvfb"
fi

# --help names the installed pictures.
"$prefix/bin/pcx16-clock" --help >"$tmp/out" || fail "clock --help: exit $?"
expect "clock --help" "$tmp/out" "The pictures that come with pcx16 are in $share."
# The desktop entries start the programs in the pictures' folder.
expect "clock entry" "$prefix/share/applications/pcx16-clock.desktop" "Path=$share"
expect "clock entry" "$prefix/share/applications/pcx16-clock.desktop" "Exec=$prefix/bin/pcx16-clock"
expect "viewer entry" "$prefix/share/applications/pcx16-viewer.desktop" "Icon=pcx16-viewer"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix"/share/applications/*.desktop || fail "desktop entries"
fi
if command -v groff >/dev/null; then
  for page in "$prefix"/share/man/man1/*.1.gz; do
    gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>"$tmp/err" && [ ! -s "$tmp/err" ] ||
      fail "$page: $(cat "$tmp/err")"
  done
fi

# The Debian package from the same rules.
cpack --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$tmp"/package/pcx16_*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
  dpkg-deb -c "$deb" | awk '{print $NF}' >"$tmp/files"
  for f in ./usr/bin/pcx16-viewer ./usr/bin/pcx16-converter ./usr/bin/pcx16-clock \
    ./usr/bin/pcx16-cgaview ./usr/lib/pcx16/pcx16_window.so ./usr/share/pcx16/dialface.pcx \
    ./usr/share/pcx16/paysage.pcx ./usr/share/man/man1/pcx16-clock.1.gz \
    ./usr/share/applications/pcx16-viewer.desktop \
    ./usr/share/icons/hicolor/128x128/apps/pcx16-clock.png; do
    grep -qx -- "$f" "$tmp/files" || fail "not in the package: $f"
  done
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/pcx16-clock.desktop \
    >"$tmp/entry"
  expect "packaged clock entry" "$tmp/entry" "Path=/usr/share/pcx16"
  expect "packaged clock entry" "$tmp/entry" "Exec=/usr/bin/pcx16-clock"
  dpkg-deb -f "$deb" Depends >"$tmp/depends"
  expect "package depends" "$tmp/depends" "libsdl2-2.0-0"
else
  fail "cpack made no package"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "install and package: all well"
