#!/bin/sh
# Usage: register_qemu_test.sh SOURCE_DIR
# Six tools/register-qemu side by side, as CI's cross builds start them, on
# a machine where binfmt_misc is not mounted: each must pass, and mount it
# at most once.  Made in a private mount namespace, with update-binfmts a
# stub, so that the machine is not changed; skipped (77) where that cannot
# be made.
set -eu
source_dir=$1
binfmt=/proc/sys/fs/binfmt_misc
test_name="register-qemu test"
# shellcheck source=tests/init.sh
. "$(dirname "$0")/init.sh"

if [ "${1:-}" != --inside ]; then
	[ "$(id -u)" -eq 0 ] || skip "binfmt_misc is mounted only by root"
	command -v flock >/dev/null || skip "no flock"
	unshare --mount true 2>/dev/null || skip "no private mount namespace can be made here"
	rm -rf "$test_dir"
	exec unshare --mount sh "$0" --inside "$source_dir"
fi
source_dir=$2
work=$test_dir

umount "$binfmt" 2>/dev/null || true
if [ -e "$binfmt/status" ] || ! mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null ||
	! umount "$binfmt"; then
	skip "binfmt_misc cannot be unmounted and mounted here"
fi

# A stub that knows every interpreter, notes the one it was asked to
# enable, and takes its time, as the real one does, so that the runs
# overlap.
mkdir "$work/bin"
cat >"$work/bin/update-binfmts" <<END
#!/bin/sh
[ "\$1" = --enable ] || exit 0
sleep 0.2
echo "\$2" >>"$work/registered"
END
chmod +x "$work/bin/update-binfmts"

pids=
for arch in arm64 armhf riscv64 s390x ppc64el mips64el; do
	PATH=$work/bin:$PATH "$source_dir/tools/register-qemu" "$arch" >"$work/$arch.log" 2>&1 &
	pids="$pids $!:$arch"
done
failed=no
for job in $pids; do
	wait "${job%%:*}" || {
		echo "register-qemu test: ${job#*:} failed:" >&2
		cat "$work/${job#*:}.log" >&2
		failed=yes
	}
done
[ "$failed" = no ] || exit 1
[ -e "$binfmt/status" ] || fail "binfmt_misc is not mounted after them"
mounts=$(grep -c mounting "$work"/*.log | awk -F: '{ n += $2 } END { print n }')
[ "$mounts" -eq 1 ] || fail "binfmt_misc was mounted $mounts times, not once"
