#!/usr/bin/env bash
# Makes the Debian package from the build and checks its fields and its
# file list: the same files an install puts under the prefix, here /usr,
# with the program stripped and the man page naming /usr/share/doc/tavo.
# Exits 77 (skipped) where cpack or dpkg-deb is missing.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
command -v cpack >/dev/null && command -v dpkg-deb >/dev/null || { echo "cpack or dpkg-deb missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/tavo_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "no single tavo_*.deb in: $(ls "$work")"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = tavo ] || fail "Package is not tavo"
[ "$(dpkg-deb -f "$deb" Section)" = mail ] || fail "Section is not mail"
for field in Version Maintainer Description Architecture; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done

# Regular files only: the directories follow from them.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/packaged"
{
  echo ./usr/bin/vazuz
  echo ./usr/share/man/man1/vazuz.1
  echo ./usr/share/doc/tavo/README.md
  (cd "$source_dir/examples" && find . -type f | sed 's|^\./|./usr/share/doc/tavo/examples/|')
} | sort >"$work/expected"
diff "$work/expected" "$work/packaged" || fail "the package's files differ from the install's (- expected, + packaged)"

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
if readelf -S "$work/root/usr/bin/vazuz" | grep -q '\.symtab'; then fail "the packaged vazuz is not stripped"; fi
grep -qF ".I /usr/share/doc/tavo/examples/" "$work/root/usr/share/man/man1/vazuz.1" ||
  fail "the packaged man page does not name /usr/share/doc/tavo/examples/"
diff -r "$source_dir/examples" "$work/root/usr/share/doc/tavo/examples" >/dev/null ||
  fail "the packaged example system differs from examples/"
echo "package: OK"
