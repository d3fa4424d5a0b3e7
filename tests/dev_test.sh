#!/bin/sh
# Usage: dev_test.sh SOURCE_DIR
# Runs ./dev test as a user who is not root, without a terminal, on a
# system where every package is missing: once without sudo, once with a
# sudo that asks for a password.  Each time it must name the packages and
# the exact command to install them as root, and exit 1, without installing
# anything itself and without a password prompt.
set -eu
dev=$1/dev
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT

fail() {
	echo "dev test: $*" >&2
	exit 1
}

# Only these commands are on the PATH: no apt-get, no build tools.
for tool in awk cat dirname grep sed tr; do
	ln -s "$(command -v "$tool")" "$stubs/$tool"
done
printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg-query" # nothing is installed
printf '#!/bin/sh\necho 1000\n' >"$stubs/id"      # not root
# A sudo that needs a password: without one, as with -n, it refuses, and
# anything else it was asked is noted.
cat >"$stubs/sudo.stub" <<END
#!/bin/sh
if [ "\$1" = -n ]; then
	echo "sudo: a password is required" >&2
	exit 1
fi
echo "sudo \$*" >>"$stubs/sudo.log"
exit 1
END
chmod +x "$stubs/dpkg-query" "$stubs/id" "$stubs/sudo.stub"

for sudo in none 'asks for a password'; do
	[ "$sudo" = none ] || mv "$stubs/sudo.stub" "$stubs/sudo"
	status=0
	PATH=$stubs /bin/sh "$dev" test </dev/null >"$stubs/out" 2>&1 || status=$?
	said=$(cat "$stubs/out")
	[ "$status" -eq 1 ] || fail "sudo $sudo: exit status $status, not 1; it said:
$said"
	for words in libf2c2-dev 'as root' 'apt-get update && apt-get install -y --no-install-recommends '; do
		printf '%s\n' "$said" | grep -qF -- "$words" || fail "sudo $sudo: no '$words' in:
$said"
	done
	! printf '%s\n' "$said" | grep -q 'not found' || fail "sudo $sudo: a command was not found:
$said"
	[ ! -e "$stubs/sudo.log" ] || fail "sudo $sudo: sudo was asked: $(cat "$stubs/sudo.log")"
done
