#!/bin/sh
# The Windows programs under wine against the Linux build's: the same
# snapshots, WAV files, console text, output files and exit codes, byte for
# byte; a picture whose name has accented letters found as typed in upper
# case.
#   test_windows_identity.sh WINDOWS_BIN LINUX_BIN SOURCE_DIR
# Skipped (77) when the Linux build is not there.
set -eu
win=$1
linux=$2
src=$3
[ -x "$linux/viewer" ] || { echo "no Linux build in $linux"; exit 77; }
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run SIDE NAME PROGRAM KEYS [VAR=VALUE...]: one headless run in its own copy
# of the pictures, its outputs kept as NAME.* of SIDE.
run() {
  side=$1 name=$2 program=$3 keys=$4
  shift 4
  dir="$work/$side-$name"
  mkdir -p "$dir"
  cp "$src"/pictures/*.pcx "$dir/"
  printf '%b' "$keys" >"$dir/keys.txt"
  if [ "$side" = win ]; then exe="wine $win/$program.exe"; else exe="$linux/$program"; fi
  set +e
  (cd "$dir" && env PCX16_DISPLAY=headless PCX16_QUIET=1 PCX16_KEYS=keys.txt \
    PCX16_SNAPSHOT=shot.png "$@" $exe >out.txt 2>err.txt)
  echo $? >"$dir/code.txt"
  set -e
}
# same NAME PROGRAM KEYS [VAR=VALUE...]: both sides, every file compared.
same() {
  name=$1
  run linux "$@"
  run win "$@"
  for f in "$work/linux-$name"/*; do
    leaf=${f##*/}
    [ "$leaf" = keys.txt ] && continue
    if ! cmp -s "$f" "$work/win-$name/$leaf"; then
      echo "FAIL: $name: $leaf differs"
      fail=$((fail + 1))
    fi
  done
  echo "$name: $(ls "$work/linux-$name" | tr '\n' ' ')(exit $(cat "$work/linux-$name/code.txt"))"
}

same viewer-mire viewer 'mire\r \r'
same viewer-paysage viewer 'paysage\r \r'
same viewer-dialface viewer 'dialface\r \r'
same viewer-bald viewer 'bald\r \r'
same cgaview cgaview 'mirecga\r \r'
same clock clock '{wait 5} ' PCX16_TIME=10:09:30 PCX16_SPEAKER=clock.wav
same converter-bald converter 'bald\n 100\n100\n147\n219\n '
if ! cmp -s "$work/win-converter-bald/bald" "$src/clock/bald"; then
  echo "FAIL: the converter's text differs from clock/bald"
  fail=$((fail + 1))
fi

# A name with accented letters, typed in upper case: found on both.
for side in linux win; do
  mkdir -p "$work/$side-accent"
  cp "$src/pictures/paysage.pcx" "$work/$side-accent/café.pcx"
done
same accent viewer 'CAFÉ\r \r'
[ -s "$work/win-accent/shot.png" ] || { echo "FAIL: café.pcx not found as CAFÉ"; fail=$((fail + 1)); }
cmp -s "$work/win-accent/shot.png" "$work/win-viewer-paysage/shot.png" ||
  { echo "FAIL: café.pcx does not show as paysage.pcx does"; fail=$((fail + 1)); }

[ "$fail" -eq 0 ] || { echo "$fail failure(s)"; exit 1; }
echo "all identical"
