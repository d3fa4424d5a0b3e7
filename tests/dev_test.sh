#!/bin/sh
# Usage: dev_test.sh SOURCE_DIR   (a ctest test)
# Runs ./dev where it must stop and say why, on a PATH of stubs and a few
# real tools, so that nothing is installed:
# - as a user who is not root, without a terminal, on a system where every
#   package is missing: once without sudo, once with a sudo that asks for a
#   password.  Each time it must name the packages and the exact command
#   to install them as root, and exit 1, without installing anything itself
#   and without a password prompt;
# - as root, where apt finds that an archive's Release file has expired: a
#   one-line hint;
# - where debian/control is missing or names no build dependencies;
# - each verb misused, and given the words it takes.
set -eu
source_dir=$1
test_name="dev test"
# shellcheck source=tests/init.sh
. "$(dirname "$0")/init.sh"
stubs=$test_dir

# Runs ./dev of the folder $1 with the arguments after it, on the stubs'
# PATH; sets status and said.
run_dev() {
	folder=$1
	shift
	status=0
	PATH=$stubs /bin/sh "$folder/dev" "$@" </dev/null >"$stubs/out" 2>&1 || status=$?
	said=$(cat "$stubs/out")
}

# Fails unless the run exited with $1 and said each of the words after it.
expect() {
	case_name=$1
	wanted_status=$2
	shift 2
	[ "$status" -eq "$wanted_status" ] ||
		fail "$case_name: exit status $status, not $wanted_status; it said:
$said"
	for words in "$@"; do
		printf '%s\n' "$said" | grep -qF -- "$words" || fail "$case_name: no '$words' in:
$said"
	done
	! printf '%s\n' "$said" | grep -q 'not found' || fail "$case_name: a command was not found:
$said"
}

# Only these commands are on the PATH: no apt-get, no build tools.  flock
# runs what it is given, so that a sudo that ./dev asks through it is
# noted by the stub below, not lost as a command not found.
for tool in awk cat dirname grep sed tr env mktemp rm; do
	command -v "$tool" >/dev/null || skip "no $tool here, which ./dev needs"
	ln -s "$(command -v "$tool")" "$stubs/$tool"
done
printf '#!/bin/sh\nshift\nexec "$@"\n' >"$stubs/flock"
chmod +x "$stubs/flock"
printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg-query" # nothing is installed
printf '#!/bin/sh\necho 1000\n' >"$stubs/id"      # not root
printf '#!/bin/sh\nexit 0\n' >"$stubs/locale"     # the locale is installed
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
chmod +x "$stubs/dpkg-query" "$stubs/id" "$stubs/locale" "$stubs/sudo.stub"

for sudo in none 'asks for a password'; do
	[ "$sudo" = none ] || mv "$stubs/sudo.stub" "$stubs/sudo"
	run_dev "$source_dir" test
	expect "sudo $sudo" 1 libf2c2-dev 'as root' \
		'apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends '
	[ ! -e "$stubs/sudo.log" ] || fail "sudo $sudo: sudo was asked: $(cat "$stubs/sudo.log")"
done
rm "$stubs/sudo"

# As root, with an archive whose Release file has expired.
printf '#!/bin/sh\necho 0\n' >"$stubs/id"
cat >"$stubs/apt-get" <<'END'
#!/bin/sh
echo "E: Release file for http://deb.debian.org/debian/dists/sid/InRelease is expired (invalid since 2d 1h 3min 4s). Updates for this repository will not be applied."
exit 100
END
ln -s "$(command -v sh)" "$stubs/sh"
chmod +x "$stubs/apt-get"
run_dev "$source_dir" test
expect "expired archive" 1 'could not be installed' 'Acquire::Check-Valid-Until "false"'

# ./dev in a tree whose debian/control is missing, then one that names no
# build dependencies.
tree=$stubs/tree
mkdir -p "$tree/debian"
cp "$source_dir/dev" "$tree/dev"
cp -R "$source_dir/tools" "$tree/tools"
run_dev "$tree" test
expect "debian/control missing" 1 'debian/control cannot be read'
printf 'Source: dec2bin\n\nPackage: dec2bin\n' >"$tree/debian/control"
run_dev "$tree" test
expect "no Build-Depends" 1 'debian/control names no Build-Depends'

# Alone, or with help, it prints its usage on standard output, and exits 0.
for words in "" help; do
	# shellcheck disable=SC2086 # none, or one word
	PATH=$stubs /bin/sh "$source_dir/dev" $words </dev/null >"$stubs/out" 2>"$stubs/err" ||
		fail "./dev $words: exit status $?, not 0"
	grep -qF "usage: ./dev VERB" "$stubs/out" || fail "./dev $words: no usage on standard output"
	[ ! -s "$stubs/err" ] || fail "./dev $words: wrote on standard error: $(cat "$stubs/err")"
done

# Misused, each verb says what it takes, as its line of the usage says, and
# exits 2; given the words its line allows, it goes on, here to where it
# needs root, and speaks with its first argument.
printf '#!/bin/sh\necho 1000\n' >"$stubs/id"
set -f # the words below are split, not matched with files
while IFS='|' read -r status_wanted words words_said; do
	# shellcheck disable=SC2086 # one word an argument
	run_dev "$source_dir" $words
	expect "./dev $words" "$status_wanted" "$words_said"
	[ "$status_wanted" -ne 2 ] || expect "./dev $words" 2 "usage: ./dev VERB" \
		"  cross [--allow-expired] ARCH [RELEASE]"
done <<'END'
2|cross|dev: cross takes [--allow-expired] ARCH [RELEASE]
2|cross --allow-expired|dev: cross takes [--allow-expired] ARCH [RELEASE]
2|release trixie sid|dev: release takes [--allow-expired] RELEASE, not: trixie sid
2|run now|dev: run takes no argument, not: now
2|package --signed|dev: package takes [--working-tree], not: --signed
2|packages --nocheck gcc|dev: packages takes --nocheck only with --build-dependencies
2|pack|dev: no verb pack
2|[a-z]*|dev: no verb [a-z]*
1|cross --allow-expired s390x sid|dev cross s390x: must run as root, to make the system, to enter it and to register qemu
1|libf2c2-rebuild 12|dev libf2c2-rebuild 12: must run as root, to make the system and to enter it
END
