#!/usr/bin/env bash
# Installs the build into a temporary prefix, stripped, and checks what
# arrives: the program, its man page naming the installed documentation,
# the README and the example system whole; then runs the installed program
# on a copy of the installed example and looks for the mail it finds.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" --strip >/dev/null
docdir=$prefix/share/doc/tavo
for file in bin/vazuz share/man/man1/vazuz.1 share/doc/tavo/README.md; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/vazuz" ] || fail "bin/vazuz is not executable"
if readelf -S "$prefix/bin/vazuz" | grep -q '\.symtab'; then fail "bin/vazuz is not stripped"; fi
diff -r "$source_dir/examples" "$docdir/examples" >/dev/null || fail "the example system is not installed whole"
cmp -s "$source_dir/README.md" "$docdir/README.md" || fail "README.md differs"

# The man page names the paths of this install.
grep -qF ".I $docdir/examples/" "$prefix/share/man/man1/vazuz.1" || fail "man page does not name $docdir/examples/"
if grep -q '/usr/local/share/doc' "$prefix/share/man/man1/vazuz.1"; then fail "man page names /usr/local"; fi

# The installed program runs: a bad argument gives the usage and exit code 1.
set +e
"$prefix/bin/vazuz" bogus >/dev/null 2>&1
status=$?
set -e
[ "$status" = 1 ] || fail "installed vazuz exited $status on a bad argument"

# A copy of the installed example runs as it stands and finds its mail.
cp -r "$docdir/examples" "$work/example"
set +e
output=$(cd "$work/example" && "$prefix/bin/vazuz" 2>&1)
status=$?
set -e
[ "$status" = 0 ] || fail "vazuz on the example exited $status: $output"
for line in "Msg from Anna Berg (Your nodelist)" "Msg from Petra Quist (Upload)"; do
  grep -qF "$line" <<<"$output" || fail "no '$line' in: $output"
done
[ -s "$work/example/personal.sqd" ] || fail "no personal area created in the copy"
grep -q 'Msg from Anna Berg' "$work/example/tavo.log" || fail "the run wrote no log entry for the mail"
diff -r "$source_dir/examples" "$docdir/examples" >/dev/null || fail "the run changed the installed example"
echo "installed: OK"
