#!/bin/sh
# The pcx16 command's edges that a shell shows best: a pipe's bytes past
# the bound of the decoding child (refused as such, every time, never as a
# decoder that failed), and the names of outputs that cannot be written,
# escaped in their one line as the command's other messages escape them.
#   test_command_streams.sh BIN_DIR SOURCE_DIR
set -eu
bin=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
note() { echo "FAIL: $*"; fail=$((fail + 1)); }
cd "$work"
cp "$src/pictures/mire.pcx" tiny.pcx
"$bin/pcx16" topng tiny.pcx

# Half the child's 1024 MiB, as a pipe gives it: the copy must not need
# the child's memory (its address space is bounded).
for run in 1 2 3 4 5; do
  got=$(head -c 600M /dev/zero | "$bin/pcx16" topcx - out.pcx 2>&1 || echo "exit $?")
  want="pcx16 topcx: cannot read standard input: more than 512 MiB of input
exit 1"
  [ "$got" = "$want" ] || note "600 MiB on standard input, run $run: '$got'"
done
[ -e out.pcx ] && note "a refused input left out.pcx"

# Outputs into a folder that is not there, under names with an escape
# sequence and a byte that is not UTF-8: (subcommand, arguments, line).
esc=$(printf '\033[31m')
bad=$(printf '\377')
check() {
  want=$1
  shift
  got=$("$bin/pcx16" "$@" 2>&1 >/dev/null || echo "exit $?")
  [ "$got" = "$want
exit 1" ] || note "pcx16 $1: '$got', not '$want'"
}
check "pcx16 topcx: cannot write no\\x1B[31m/a.pcx: No such file or directory" topcx tiny.png "no$esc/a.pcx"
check "pcx16 topcx: cannot write no/\\xFF.pcx: No such file or directory" topcx tiny.png "no/$bad.pcx"
check "pcx16 thumbnail: cannot write no\\x1B[31m/a.png: No such file or directory" thumbnail tiny.pcx "no$esc/a.png"
[ "$fail" -eq 0 ] || { echo "$fail failure(s)"; exit 1; }
echo "the bound and the escaped names hold"
