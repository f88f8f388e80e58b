#!/bin/sh
# Makes the Debian package from the build and checks it as Debian would:
# lintian with no error and no warning, the machine-readable copyright and
# the changelog where Debian keeps them, compressed manual pages that carry
# the version and point to pcx16(1), the maintainer from the build's cache,
# and binaries that load the system's libpng instead of carrying their own.
#   test_package.sh BUILD_DIR
set -u
build=$1
command -v lintian >/dev/null || { echo "lintian is not installed (scripts/setup test)"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pcx16-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# cache NAME: the value of NAME in the build's CMake cache.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

cpack --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
deb=$(ls "$tmp"/package/pcx16_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAIL: cpack made no package" >&2; exit 1; }

# lintian: nothing at the levels of error and warning (information is shown).
lintian --fail-on error,warning "$deb" >"$tmp/lintian" 2>&1 || fail "lintian: $(cat "$tmp/lintian")"
grep -E '^[EW]: ' "$tmp/lintian" >&2 && fail "lintian reports errors or warnings"

root=$tmp/root
mkdir -p "$root" && dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}

doc=$root/usr/share/doc/pcx16
head -n 1 "$doc/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not machine-readable"
for stanza in 'Files: \*' 'License: GPL-3+' 'Files: usr/bin/pcx16-\*' 'Files: platform/pc/font.h'; do
  grep -qx "$stanza" "$doc/copyright" || fail "copyright has no \"$stanza\""
done
gzip -t "$doc/changelog.Debian.gz" || fail "changelog.Debian.gz is not gzip"
gzip -dc "$doc/changelog.Debian.gz" | head -n 1 | grep -qF "pcx16 ($version) " ||
  fail "changelog's first entry is not $version"

maintainer=$(cache PCX16_MAINTAINER)
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
  fail "Maintainer $(dpkg-deb -f "$deb" Maintainer) is not the cache's $maintainer"
gzip -dc "$doc/changelog.Debian.gz" | grep -qF -- " -- $maintainer  " ||
  fail "changelog is not signed by $maintainer"

man=$root/usr/share/man/man1
ls "$man"/*.1 >/dev/null 2>&1 && fail "uncompressed manual pages: $(ls "$man"/*.1)"
for page in pcx16-viewer pcx16-converter pcx16-clock pcx16-cgaview pcx16; do
  [ -f "$man/$page.1.gz" ] || { fail "no $page.1.gz"; continue; }
  gzip -dc "$man/$page.1.gz" >"$tmp/page"
  head -n 1 "$tmp/page" | grep -qF "\"pcx16 $upstream\"" || fail "$page(1) names no version $upstream"
  [ "$page" = pcx16 ] || grep -qx '\.BR pcx16 (1),\?' "$tmp/page" || fail "$page(1) does not point to pcx16(1)"
done

# The programs and the window module compress their snapshots with the
# system's libdeflate (a copy linked in would need no libdeflate.so.0; copies
# of libpng or zlib lintian finds above).
for f in usr/bin/pcx16-viewer usr/bin/pcx16-converter usr/bin/pcx16-clock usr/bin/pcx16-cgaview \
  usr/lib/pcx16/pcx16_window.so; do
  readelf -d "$root/$f" | grep -qF '[libdeflate.so.0]' || fail "$f does not load libdeflate.so.0"
done
dpkg-deb -f "$deb" Depends | grep -qF 'libdeflate0' || fail "Depends names no libdeflate0"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "package: lintian clean"
cat "$tmp/lintian"
