#!/bin/sh
# Usage: test_summary_test.sh SOURCE_DIR   (a ctest test)
# tools/test-summary on a JUnit report that ctest might write: the counts,
# and the reasons of the tests that skipped alone, as GoogleTest and the
# shell tests give them, unescaped, each with how many gave it.
set -eu
source_dir=$1
test_name="test-summary test"
# shellcheck source=tests/init.sh
. "$(dirname "$0")/init.sh"

said=$("$source_dir/tools/test-summary" --junit "$source_dir/tests/fixtures/ctest.junit.xml") ||
	fail "it failed on the report"
wanted="ctest: 5 tests: 1 passed, 3 skipped, 1 failed
skipped, 1 of them: install test: no cmake here
skipped, 2 of them: strace \"-qqq\" sees an emulator's calls & not <dec2bin>'s"
[ "$said" = "$wanted" ] || fail "it said:
$said
and not:
$wanted"

if "$source_dir/tools/test-summary" --junit "$test_dir" >"$test_dir/out" 2>&1 ||
	! grep -q "cannot read\|holds no report" "$test_dir/out"; then
	fail "a folder given as the report: $(cat "$test_dir/out")"
fi
