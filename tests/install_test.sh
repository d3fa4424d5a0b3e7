#!/bin/sh
# Usage: install_test.sh CMAKE BUILD_DIR AUTOPKGTEST LIBF2C_TEST
# Installs the build into a new prefix, runs the package's autopkgtest
# AUTOPKGTEST against the installed program and renders the installed
# manual page.  Where LIBF2C_TEST finds libf2c broken, it skips (77).
set -eu
cmake=$1
build=$2
autopkgtest=$3
libf2c_test=$4
test_name="install test"
# shellcheck source=tests/init.sh
. "$(dirname "$0")/init.sh"
"$libf2c_test" >/dev/null 2>&1 ||
	skip "libf2c writes the fields of a record out of place (test Libf2c)"
prefix=$test_dir

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

DEC2BIN=$prefix/bin/dec2bin sh "$autopkgtest" >"$prefix/autopkgtest.log" 2>&1 ||
	fail "the autopkgtest failed on the installed dec2bin:
$(cat "$prefix/autopkgtest.log")"

page=$prefix/share/man/man1/dec2bin.1
[ -f "$page" ] || fail "no manual page at $page"
# man-db's sandbox refuses the system calls of a library preloaded into every
# program (LD_PRELOAD, as reprotest preloads libfaketime): there the page is
# rendered without the sandbox.
if [ -n "${LD_PRELOAD:-}" ]; then
	export MAN_DISABLE_SECCOMP=1
fi
# Under a locale that every system has: one that is named but not installed
# makes man warn about the locale, not the page.
rendered=$(LC_ALL=C.UTF-8 LANGUAGE='' MANWIDTH=80 man --warnings -l "$page" 2>"$prefix/warnings") ||
	fail "man -l failed"
[ ! -s "$prefix/warnings" ] || fail "man -l warned: $(cat "$prefix/warnings")"
for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' DIAGNOSTICS CAVEATS; do
	printf '%s\n' "$rendered" | grep -qx "$section" || fail "the rendered page has no $section"
done
echo "installed and rendered from $prefix"
