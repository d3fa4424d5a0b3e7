#!/bin/sh
# Usage: dev_test.sh SOURCE_DIR
# Runs ./dev as a user who is not root, on a system without sudo and with
# every package missing: it must name the packages, say to install them as
# root and exit 1, without trying to install anything itself.
set -eu
dev=$1/dev
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT

fail() {
	echo "dev test: $*" >&2
	exit 1
}

# Only these commands are on the PATH: no sudo, no apt-get, no build tools.
for tool in dirname grep; do
	ln -s "$(command -v "$tool")" "$stubs/$tool"
done
printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg-query"  # nothing is installed
printf '#!/bin/sh\necho 1000\n' >"$stubs/id"       # not root
chmod +x "$stubs/dpkg-query" "$stubs/id"

status=0
PATH=$stubs /bin/sh "$dev" test >"$stubs/out" 2>&1 || status=$?
said=$(cat "$stubs/out")
[ "$status" -eq 1 ] || fail "exit status $status, not 1; it said:
$said"
for words in 'libf2c2-dev' 'libgtest-dev' 'as root' 'apt-get install -y'; do
	printf '%s\n' "$said" | grep -q -- "$words" || fail "no '$words' in:
$said"
done
! printf '%s\n' "$said" | grep -q 'not found' || fail "a command was not found:
$said"
echo "$said"
