#!/usr/bin/env bash
# Checks that `make uninstall` removes every file the install rules put
# under a prefix, and builds nothing to learn their names: the files are
# installed from a release build already made, then uninstalled through a
# build directory that does not exist yet.
# Usage: tools/check_uninstall.sh build/ci-release
set -euo pipefail
cd "$(dirname "$0")/.."
built=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "check_uninstall: $*" >&2
    exit 1
}

DESTDIR="$scratch/root" cmake --install "$built" --prefix /opt/harrowix >/dev/null
installed=$(find "$scratch/root" ! -type d | wc -l)
[ "$installed" -gt 0 ] || fail "cmake --install put nothing under the prefix"

make uninstall BUILD_DIR="$scratch/build" DESTDIR="$scratch/root" PREFIX=/opt/harrowix >/dev/null
left=$(find "$scratch/root" ! -type d)
[ -z "$left" ] || fail "make uninstall left: $left"
for program in harrowix harrowix-report harrowix-undo; do
    [ ! -e "$scratch/build/release/$program" ] || fail "make uninstall built $program"
done
echo "check_uninstall: $installed files installed, all removed, nothing built"
