#!/bin/sh
# scripts/apt-deb-src on apt folders of both kinds: one-line lists (with their
# options) and deb822 stanzas (several URIs and suites, Enabled: no, source-only
# and commented stanzas, inline keys), and files apt itself does not read.
#   test_apt_sources.sh SOURCE_DIR
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pcx16-apt.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/etc/sources.list.d"
cat >"$tmp/etc/sources.list" <<'LIST'
# a comment
deb http://one.invalid/debian bookworm main contrib
  deb [arch=amd64 signed-by=/k/one.gpg] http://two.invalid/debian bookworm-updates main
deb-src http://one.invalid/debian bookworm main
#deb http://off.invalid/debian bookworm main
LIST
printf 'deb http://three.invalid/x stable main\n' >"$tmp/etc/sources.list.d/extra.list"
printf 'deb http://ignored.invalid/x stable main\n' >"$tmp/etc/sources.list.d/old.list.disabled"
cat >"$tmp/etc/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
# a comment inside a stanza
URIs: http://four.invalid/debian http://five.invalid/debian
Suites: bookworm bookworm-updates
Components: main non-free
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb deb-src
URIs: http://six.invalid/security
Suites: bookworm-security
Components: main

Types: deb
URIs: http://off.invalid/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://source-only.invalid/debian
Suites: bookworm
Components: main

Types: deb
URIs: http://seven.invalid/apt
Suites: nodistro
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBF0
 -----END PGP PUBLIC KEY BLOCK-----
SOURCES
cat >"$tmp/expected" <<'EXPECTED'
deb-src [arch=amd64 signed-by=/k/one.gpg] http://two.invalid/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://five.invalid/debian bookworm main non-free
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://five.invalid/debian bookworm-updates main non-free
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://four.invalid/debian bookworm main non-free
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://four.invalid/debian bookworm-updates main non-free
deb-src http://one.invalid/debian bookworm main contrib
deb-src http://seven.invalid/apt nodistro main
deb-src http://six.invalid/security bookworm-security main
deb-src http://three.invalid/x stable main
EXPECTED
PCX16_APT_ETC="$tmp/etc" sh "$1/scripts/apt-deb-src" >"$tmp/got" || { echo "FAIL: exit $?" >&2; exit 1; }
diff -u "$tmp/expected" "$tmp/got" || { echo "FAIL: the deb-src lines differ" >&2; exit 1; }
# No sources at all: nothing, and no failure.
mkdir -p "$tmp/empty"
out=$(PCX16_APT_ETC="$tmp/empty" sh "$1/scripts/apt-deb-src") || { echo "FAIL: empty folder: exit $?" >&2; exit 1; }
[ -z "$out" ] || { echo "FAIL: lines from an empty folder: $out" >&2; exit 1; }
echo "apt sources: all well"
