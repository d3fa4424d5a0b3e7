# shellcheck shell=sh
# What the shell tests share, as coreutils' tests share init.sh:
#   test_name="dev test"
#   . "$(dirname "$0")/init.sh"
# A new folder, test_dir, removed when the test ends; fail, which says why
# the test fails and ends it; and skip, for ctest's SKIP_RETURN_CODE 77.
test_dir=$(mktemp -d)
trap 'rm -rf "$test_dir"' EXIT

fail() {
	echo "${test_name:?}: $*" >&2
	exit 1
}

skip() {
	echo "${test_name:?}: skipped: $*" >&2
	exit 77
}
