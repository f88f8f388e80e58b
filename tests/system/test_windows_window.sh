#!/bin/sh
# The Windows viewer in its SDL window under wine, in a real X server
# (Xvfb): a picture's name typed with xdotool, the picture captured with
# Ctrl+F5, and the capture's pixels and palette compared with the Linux
# build's headless snapshot of the same picture. Then the same with the
# copy the installer puts in place, whose window module finds SDL2.dll
# beside it.
#   test_windows_window.sh WINDOWS_BIN LINUX_BIN SOURCE_DIR BUILD_DIR
# Skipped (77) when the Linux build, Xvfb, xdotool or python3 is not there.
set -eu
win=$1
linux=$2
src=$3
build=$4
[ -x "$linux/viewer" ] || { echo "no Linux build in $linux"; exit 77; }
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  # Only this test's own wine server, in its own prefix.
  WINEPREFIX="$work/wine" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE
fail=0
note() { echo "FAIL: $*"; fail=$((fail + 1)); }

# A wine prefix of the test's own, made afresh: no window or desktop of
# another run's wine server (other tests run under the build's prefix at the
# same time) shares this display. Neither Mono nor Gecko is asked for.
export WINEPREFIX="$work/wine" WINEDEBUG=-all SDL_AUDIODRIVER=dummy WINEDLLOVERRIDES="mscoree,mshtml="
start=$(date +%s)
DISPLAY="" wineboot -i >/dev/null 2>&1
wineserver -w
echo "wine prefix made in $(($(date +%s) - start)) s"

# The server picks a free display and writes its number once it takes
# connections.
mkfifo "$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb=$!
number=$(timeout 60 head -n 1 "$work/display") || true
[ -n "$number" ] || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=":$number"

# Whether two indexed PNG files hold the same picture: size, bit depth,
# palette and every pixel's value (their compression may differ).
same_picture() {
  python3 - "$1" "$2" <<'EOF'
import struct, sys, zlib

def read(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
    pos, chunks, idat = 8, {}, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IDAT":
            idat += body
        else:
            chunks[kind] = body
    w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert colour == 3 and interlace == 0, path + ": not a plain indexed PNG"
    raw, stride, bpp = zlib.decompress(idat), (w * depth + 7) // 8, 1
    rows, prev, pos = [], bytes(stride), 0
    for _ in range(h):
        f, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return (w, h, depth, chunks[b"PLTE"]), rows

(head_a, rows_a), (head_b, rows_b) = read(sys.argv[1]), read(sys.argv[2])
if head_a != head_b:
    sys.exit("%s x %s, %s bits, %d colours, not %s x %s, %s bits, %d colours" % (
        head_b[0], head_b[1], head_b[2], len(head_b[3]) // 3,
        head_a[0], head_a[1], head_a[2], len(head_a[3]) // 3))
bad = [y for y in range(len(rows_a)) if rows_a[y] != rows_b[y]]
if bad:
    sys.exit("%d rows differ, the first at y %d" % (len(bad), bad[0]))
EOF
}

# window NAME EXE PICTURE: runs EXE in its window in a copy of the pictures,
# types PICTURE and Enter, captures with Ctrl+F5 until the capture is the
# Linux snapshot (the picture may still be drawing at the first ones), ends
# the viewer with a key and wants exit code 0.
window() {
  name=$1 exe=$2 picture=$3
  dir="$work/$name"
  mkdir -p "$dir"
  cp "$src"/pictures/*.pcx "$dir/"
  printf '%s\r \r' "$picture" >"$dir/keys.txt"
  (cd "$dir" && PCX16_DISPLAY=headless PCX16_QUIET=1 PCX16_KEYS=keys.txt PCX16_SNAPSHOT=want.png \
    "$linux/viewer" >/dev/null)
  (cd "$dir" && code=0 && PCX16_SCALE=1 PCX16_QUIET=1 PCX16_CAPTURE_DIR="$dir/shots" \
    wine "$exe" >"$dir/out.txt" 2>"$dir/err.txt" || code=$?; echo "$code" >"$dir/code.txt") &
  mkdir "$dir/shots"
  # Its title is the program's name (pcx16-viewer where installed).
  w=""
  for _ in $(seq 1 400); do
    w=$(xdotool search --onlyvisible --name 'viewer$' 2>/dev/null | head -n 1) || true
    [ -n "$w" ] || [ -f "$dir/code.txt" ] && break
    sleep 0.3
  done
  if [ -z "$w" ]; then
    note "$name: no viewer window ($(cat "$dir/code.txt" 2>/dev/null || echo "none in 120 s"))": \
      "$(cat "$dir/err.txt")"
    return
  fi
  if ! xdotool windowfocus --sync "$w" || ! xdotool type --delay 60 "$picture" ||
    ! xdotool key Return; then
    note "$name: xdotool could not type into the window"
    return
  fi
  shown="" why=""
  for k in $(seq 1 30); do
    xdotool key ctrl+F5
    # The k-th capture, renamed into place when whole.
    for _ in $(seq 1 100); do
      [ "$(ls "$dir/shots" | wc -l)" -ge "$k" ] && break
      sleep 0.2
    done
    shot=$(ls "$dir/shots"/*.png 2>/dev/null | sort | tail -n 1)
    [ "$(ls "$dir/shots" | wc -l)" -ge "$k" ] || { why="no capture $k 20 s after Ctrl+F5"; break; }
    if why=$(same_picture "$dir/want.png" "$shot" 2>&1); then
      shown=$shot
      break
    fi
  done
  if [ -n "$shown" ]; then
    echo "$name: ${shown##*/} holds the Linux snapshot of $picture"
  else
    note "$name: the window never showed the Linux snapshot of $picture ($why)"
  fi
  xdotool key space
  for _ in $(seq 1 300); do
    [ -f "$dir/code.txt" ] && break
    sleep 0.2
  done
  code=$(cat "$dir/code.txt" 2>/dev/null || echo "none in 60 s")
  [ "$code" = 0 ] || note "$name: exit code $code after a key: $(cat "$dir/err.txt")"
}

window build-paysage "$win/viewer.exe" paysage
window build-mire "$win/viewer.exe" mire

# The installed copy, when the packages are built (the package test makes
# them): installed silently into this prefix, its window module loaded from
# beside it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
installer="$build/pcx16-$version-win64.exe"
if [ -f "$installer" ]; then
  target='C:\pcx16-window-test'
  wine "$installer" /S "/D=$target" >/dev/null 2>&1 || note "the installer failed"
  window installed "$(winepath -u "$target" 2>/dev/null)/bin/pcx16-viewer.exe" dialface
else
  echo "no $installer (the package test makes it): the installed copy is not tried"
fi
[ "$fail" -eq 0 ] || { echo "$fail failure(s)"; exit 1; }
