# shellcheck shell=sh
# The shell layer's library, sourced by ./dev and by the tools, here and on
# the fresh systems that tools/debian-system makes, from the copied tree:
#   . tools/lib.sh   (from the tree's top, where dev and most tools run)
#
# What they say goes to standard error, one line at a time, after a voice:
# "dev VERB", and the architecture or release the verb works on after it
# ("dev cross arm64").  ./dev sets it in DEV_VOICE for the tools it runs;
# a tool run alone speaks with its own name.

# The statuses of ./dev and the tools beyond passed (0) and failed (1):
# the list of them, which dev's usage gives and .ci/run expects.  Each
# number means one outcome, and none is one of ctest's (77, a skip).
# shellcheck disable=SC2034 # read by the scripts that source this
STATUS_USAGE=2            # dev: the verb, or its words, are wrong
# shellcheck disable=SC2034
STATUS_LIBF2C_FAULT=3     # cross: the test Libf2c alone failed, as the known fault makes it (doc/libf2c2-off_t.md)
# shellcheck disable=SC2034
STATUS_PROBE_WRONG=4      # libf2c2-probe: the probe ran to its end and did not write right
# shellcheck disable=SC2034
STATUS_PROBE_CRASHED=5    # libf2c2-probe: the probe was ended by a signal
# shellcheck disable=SC2034
STATUS_NO_SOURCE=6        # libf2c2-rebuild: the archive has no libf2c2 source package, as apt says

say() {
	echo "${DEV_VOICE:-${0##*/}}: $*" >&2
}

# fail MESSAGE...: says what is wrong, and exits 1.
fail() {
	say "$@"
	exit 1
}

# say_lines: says each line of standard input, blanks and all.
say_lines() {
	while IFS= read -r _line; do say "$_line"; done
}

# say_test_summary --junit FILE | LOG: says how the tests of ctest's JUnit
# report, or of a package build's log, ended, and why each that skipped
# did (tools/test-summary).
say_test_summary() {
	_summary=$(tools/test-summary "$@") || fail "the tests' summary of $* could not be made"
	printf '%s\n' "$_summary" | sed 's/^/the tests: /' | say_lines
}

# hold_lock FILE: takes the lock of FILE on descriptor 9, waiting for it
# while another holds it, until the script ends.
hold_lock() {
	exec 9>"$1"
	flock 9
}

# run_into LOG COMMAND...: runs the command with all its output in LOG;
# returns its status.
run_into() {
	_log=$1
	shift
	"$@" >"$_log" 2>&1
}

# The folder for the logs of a script that runs on a fresh system, which
# tools/debian-system keeps on this machine in DEV_LOGS_SHOWN; /tmp
# elsewhere.
log_dir() {
	echo "${DEV_LOGS:-/tmp}"
}

# shown LOG: the path of a log where the user finds it.
shown() {
	case $1 in
	"${DEV_LOGS:-//}"/*) echo "$DEV_LOGS_SHOWN/${1#"$DEV_LOGS"/}" ;;
	*) echo "$1" ;;
	esac
}

# failed_at STEP [LOG [STATUS]]: shows the end of LOG, if there is one,
# which says why, says where the run failed, and exits 1.
failed_at() {
	[ -z "${2:-}" ] || tail -n "${DEV_LOG_LINES:-40}" "$2" >&2
	fail "failed at: $1${3:+, with status $3}${2:+ (the whole log: $(shown "$2"))}"
}

# logged STEP LOG COMMAND...: one step, its output in LOG: one line when
# it passes, the end of LOG and where it failed when it does not.
logged() {
	_step=$1
	_log=$2
	shift 2
	_status=0
	run_into "$_log" "$@" || _status=$?
	[ "$_status" -eq 0 ] || failed_at "$_step" "$_log" "$_status"
	say "$_step (log: $(shown "$_log"))"
}

# cores: how many CPUs this process may use: those that its affinity
# allows (nproc), or fewer, rounded up, where the CPU quota of its cgroup,
# or of one above it, allows less, as a container's or CI's may.
cores() {
	_cores=$(nproc)
	while IFS=: read -r _ _controllers _path; do
		case ,$_controllers, in
		,,) _root=/sys/fs/cgroup
			[ -e "$_root/cgroup.controllers" ] || _root=/sys/fs/cgroup/unified ;;
		*,cpu,*) _root=/sys/fs/cgroup/$_controllers ;;
		*) continue ;;
		esac
		_dir=$_root${_path%/}
		while [ -d "$_dir" ]; do
			_quota=-1
			_period=100000
			if [ -r "$_dir/cpu.max" ]; then
				read -r _quota _period <"$_dir/cpu.max"
			elif [ -r "$_dir/cpu.cfs_quota_us" ]; then
				read -r _quota <"$_dir/cpu.cfs_quota_us"
				read -r _period <"$_dir/cpu.cfs_period_us"
			fi
			case $_quota in
			max | -1 | '') ;;
			*)
				_allowed=$(((_quota + _period - 1) / _period))
				[ "$_allowed" -ge "$_cores" ] || _cores=$_allowed
				;;
			esac
			[ "$_dir" != "$_root" ] || break
			_dir=${_dir%/*}
		done
	done </proc/self/cgroup
	echo "$_cores"
}

# build_options OPTION...: DEB_BUILD_OPTIONS with the options added, and
# parallel= the cores that this process may use where it names none:
# dpkg-buildpackage's own count is every online processor, even where the
# build is held to fewer (taskset, a quota), as a share of CI's jobs or
# reprotest's.
build_options() {
	_options="${DEB_BUILD_OPTIONS:-} $*"
	case " $_options " in
	*" parallel="*) ;;
	*) _options="$_options parallel=$(cores)" ;;
	esac
	# shellcheck disable=SC2086 # split, to drop the extra blanks
	echo $_options
}

# apt_get ARGUMENT...: apt-get, without asking, and waiting a while for a
# lock that another apt holds: how the shell layer calls apt.
apt_get() {
	DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -q "$@"
}

# apt_install PACKAGE...: updates apt's lists, then installs the packages,
# without what they only recommend.
apt_install() {
	apt_get update && apt_get install -y --no-install-recommends "$@"
}
