#!/bin/sh
# pcx16.exe's decoding child under wine against the Linux command: its
# bounds (a picture declaring more pixels than the memory allows, one whose
# decoding takes more processor time than allowed), standard input, and the
# messages of outputs that cannot be written, accented names included: the
# same one line on standard error and the same exit code.
#   test_windows_decoder.sh WINDOWS_BIN LINUX_BIN SOURCE_DIR
# Skipped (77) when the Linux build or python3 is not there.
set -eu
win=$1
linux=$2
src=$3
[ -x "$linux/pcx16" ] || { echo "no Linux build of pcx16 in $linux"; exit 77; }
[ -f "$win/pcx16.exe" ] || { echo "no pcx16.exe in $win: the command is not built for Windows"; exit 77; }
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }
# scripts/windows's prefix when it runs the tests, never ~/.wine.
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/pcx16-windows/wine}" WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
fail=0
note() { echo "FAIL: $*"; fail=$((fail + 1)); }

cd "$work"
cp "$src/pictures/mire.pcx" .
"$linux/pcx16" topng mire.pcx
# bomb.png declares 30000 x 30000 pixels (2.7 GB of RGB) in a few bytes;
# spin.svg draws 200 000 circles over the whole picture (minutes of work).
python3 - <<'EOF'
import struct, zlib
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
rows = zlib.compress(b"\0" * (30000 * 3 + 1) * 8)
open("bomb.png", "wb").write(b"\x89PNG\r\n\x1a\n" +
    chunk(b"IHDR", struct.pack(">IIBBBBB", 30000, 30000, 8, 2, 0, 0, 0)) +
    chunk(b"IDAT", rows) + chunk(b"IEND", b""))
open("spin.svg", "w").write('<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480">' +
    '<circle cx="320" cy="240" r="400" fill="#123456" fill-opacity="0.5"/>' * 200000 + "</svg>")
EOF
mkdir "folder.pcx"
: >empty

# same LABEL INPUT ARGS...: the command's standard error and exit code on
# both sides, with INPUT (a file, or - for none) as standard input, and no
# output left behind by a failure.
same() {
  label=$1 input=$2
  shift 2
  [ "$input" = - ] && input=/dev/null
  rm -f out.pcx out.png
  want=$("$linux/pcx16" "$@" <"$input" 2>&1 >/dev/null && echo "exit 0" || echo "exit $?")
  rm -f out.pcx out.png
  start=$(date +%s)
  got=$(wine "$win/pcx16.exe" "$@" <"$input" 2>&1 >/dev/null && echo "exit 0" || echo "exit $?")
  took=$(($(date +%s) - start))
  if [ "$got" != "$want" ]; then
    note "$label: '$got', not '$want'"
  else
    echo "$label: $(echo "$got" | tr '\n' ' ')($took s under wine)"
  fi
  case "$want" in
    *"exit 0") ;;
    *) [ -e out.pcx ] || [ -e out.png ] && note "$label: a failure left its output" ;;
  esac
  return 0
}

same "memory bound" - topcx bomb.png out.pcx
same "memory bound, standard input" bomb.png topcx - out.pcx
same "processor time bound" - topcx spin.svg out.pcx
same "empty standard input" empty topcx - out.pcx
same "standard input" mire.png topcx - out.pcx
same "after the bounds, the next picture" - topcx mire.png out.pcx
same "missing folder, accented name" - topcx mire.png "nofolder/été.pcx"
same "thumbnail, missing folder, accented name" - thumbnail mire.pcx "nofolder/aperçu.png"
same "output is a folder" - topcx mire.png folder.pcx

# More than the bound of a pipe's bytes (half the memory bound).
want=$(head -c 600M /dev/zero | "$linux/pcx16" topcx - out.pcx 2>&1 || echo "exit $?")
got=$(head -c 600M /dev/zero | wine "$win/pcx16.exe" topcx - out.pcx 2>&1 || echo "exit $?")
[ "$got" = "$want" ] || note "600 MiB on standard input: '$got', not '$want'"

# The picture from standard input is the one from its file.
wine "$win/pcx16.exe" topcx mire.png file.pcx || note "mire.png: exit $?"
wine "$win/pcx16.exe" topcx - pipe.pcx <mire.png || note "standard input from the file: exit $?"
cat mire.png | wine "$win/pcx16.exe" topcx - piped.pcx || note "standard input from a pipe: exit $?"
cmp -s file.pcx pipe.pcx || note "standard input redirected from the file gave another picture"
cmp -s file.pcx piped.pcx || note "standard input from a pipe gave another picture"
[ "$fail" -eq 0 ] || { echo "$fail failure(s)"; exit 1; }
