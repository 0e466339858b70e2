#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the program,
# its man page and the example configuration arrive where they belong.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for file in bin/vazuz share/man/man1/vazuz.1 share/doc/tavo/examples/TAVO.CFG \
            share/doc/tavo/examples/Squish.cfg share/doc/tavo/examples/Areas.bbs; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
[ -x "$prefix/bin/vazuz" ] || { echo "bin/vazuz is not executable"; exit 1; }
# The installed program runs: a bad argument gives the usage and exit code 1.
set +e
"$prefix/bin/vazuz" bogus >/dev/null 2>&1
status=$?
set -e
[ "$status" = 1 ] || { echo "installed vazuz exited $status on a bad argument"; exit 1; }
echo "installed: OK"
