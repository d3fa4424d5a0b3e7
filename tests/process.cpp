#include "process.h"

#include "dialogue.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Descriptors 0 to 2 are open before anything else is: where the runner
// was started with one of them closed, a pipe made for a child would take
// its number and be handed to the child in the wrong place.
const bool standard_descriptors_open = [] {
	for (int fd = 0; fd <= 2; fd++)
		if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd)
			return false;
	return true;
}();

using std::chrono::steady_clock;
constexpr auto time_limit = std::chrono::seconds(10);
// How long after a signal a standard input held for it gets its input: a
// program that ignores the signal then goes on with the dialogue.
constexpr auto grace = std::chrono::milliseconds(100);
// When a signal is sent twice, the time between the two.
constexpr auto second_time = std::chrono::milliseconds(50);

[[noreturn]] void fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A descriptor, closed when this goes.
class Fd {
public:
	explicit Fd(int fd = -1) : fd_(fd) {}
	~Fd() { reset(); }
	Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
	Fd &operator=(Fd &&other) noexcept
	{
		reset();
		std::swap(fd_, other.fd_);
		return *this;
	}
	Fd(const Fd &) = delete;
	Fd &operator=(const Fd &) = delete;

	int get() const { return fd_; }
	explicit operator bool() const { return fd_ >= 0; }
	void reset()
	{
		if (fd_ >= 0)
			close(fd_);
		fd_ = -1;
	}

private:
	int fd_;
};

struct Pipe {
	Fd read_end, write_end;
};

Pipe make_pipe()
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		fail("pipe2");
	return {Fd(fds[0]), Fd(fds[1])};
}

Fd open_or_fail(const std::string &path, int flags)
{
	int fd = open(path.c_str(), flags | O_CLOEXEC);
	if (fd < 0)
		fail("open " + path);
	return Fd(fd);
}

// A new file in the temporary folder, holding text; removed when this goes.
class TextFile {
public:
	explicit TextFile(const std::string &text)
	{
		const char *folder = std::getenv("TMPDIR");
		path_ = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
			"/dec2bin-test-XXXXXX";
		int fd = mkostemp(path_.data(), O_CLOEXEC);
		if (fd < 0)
			fail("mkostemp " + path_);
		bool written =
			write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
		if (close(fd) != 0 || !written)
			fail("write " + path_);
	}
	~TextFile() { unlink(path_.c_str()); }
	TextFile(const TextFile &) = delete;
	TextFile &operator=(const TextFile &) = delete;

	// Opens it anew, as a shell's redirection would.
	Fd open(int flags) const { return open_or_fail(path_, flags); }

	std::string text() const
	{
		std::ifstream in(path_, std::ios::binary);
		return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
	}

private:
	std::string path_;
};

// In the child: makes fd the descriptor target, open across exec, or ends
// the child.
void use_as(int fd, int target)
{
	if (dup2(fd, target) != target)
		_exit(127);
}

// The signals a child is given at their default actions: those that end a
// run, and SIGHUP.
sigset_t foreground_signals()
{
	sigset_t set;
	sigemptyset(&set);
	for (const EndingSignal &ending : ending_signals)
		sigaddset(&set, ending.number);
	sigaddset(&set, SIGHUP);
	return set;
}

// A child process, killed and reaped when this goes unless it has been
// reaped already, so that no check that throws leaves one behind.  Made
// from what fork returned: -1 is a failed fork.
class Child {
public:
	explicit Child(pid_t pid) : pid_(pid)
	{
		if (pid_ < 0)
			fail("fork");
	}
	~Child()
	{
		if (pid_ > 0 && !reaped_) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
		}
	}
	Child(const Child &) = delete;
	Child &operator=(const Child &) = delete;

	pid_t pid() const { return pid_; }
	// Waits for it to end: its wait status.
	int wait()
	{
		int status = 0;
		if (waitpid(pid_, &status, 0) != pid_)
			fail("waitpid");
		reaped_ = true;
		return status;
	}

private:
	pid_t pid_;
	bool reaped_ = false;
};

// Whether the process sleeps in a system call on the descriptor fd, as
// /proc shows it: its state is S and the call's first argument is fd.  The
// call's number is not looked at: under an emulator such as qemu-user,
// /proc shows the host's number, not the one of the program's own
// architecture.
bool asleep(pid_t pid, Asleep in)
{
	const std::string proc = "/proc/" + std::to_string(pid);
	std::ifstream stat(proc + "/stat");
	std::string line;
	std::getline(stat, line);
	size_t name_end = line.rfind(')');
	if (name_end == std::string::npos || line.compare(name_end, 3, ") S") != 0)
		return false;
	std::ifstream syscall(proc + "/syscall");
	std::string number, fd;
	return syscall >> number >> fd && fd == (in == Asleep::reading_input ? "0x0" : "0x1");
}

// Fills the pipe whose write end is fd until a write would block; it is
// made small first, so that this is quick.
void fill(int fd)
{
	fcntl(fd, F_SETPIPE_SZ, 4096);
	int flags = fcntl(fd, F_GETFL);
	fcntl(fd, F_SETFL, flags | O_NONBLOCK);
	const std::string filler(4096, 'f');
	while (write(fd, filler.data(), filler.size()) > 0) {
	}
	if (errno != EAGAIN)
		fail("filling a pipe");
	fcntl(fd, F_SETFL, flags);
}

// Starts the program at path with arguments, without a core file at an
// abort, once prepare has set up the child; returns what fork returned.
template <typename Prepare>
pid_t start(const char *path, std::initializer_list<std::string> arguments, Prepare prepare)
{
	std::vector<std::string> words(arguments);
	std::vector<char *> argv;
	argv.reserve(words.size() + 1);
	for (size_t i = 0; i < words.size(); i++)
		argv.push_back(words[i].data());
	argv.push_back(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		rlimit no_core = {0, 0};
		setrlimit(RLIMIT_CORE, &no_core);
		prepare();
		execv(path, argv.data());
		_exit(127);
	}
	return pid;
}

// Runs the program at path with arguments, with descriptor fd on a pipe;
// returns what it wrote there and sets status to its wait status.
std::string output_of(int fd, int &status, const char *path,
		      std::initializer_list<std::string> arguments)
{
	Pipe out = make_pipe();
	Child child(start(path, arguments, [&] { use_as(out.write_end.get(), fd); }));
	out.write_end.reset();
	std::string written;
	char buffer[4096];
	ssize_t n;
	while ((n = read(out.read_end.get(), buffer, sizeof buffer)) > 0)
		written.append(buffer, static_cast<size_t>(n));
	status = child.wait();
	return written;
}

}  // namespace

const std::string file_before = lines_of("what the file held before the run, line ", 600, true);
const std::string log_before = lines_of("an earlier entry of the log, ", 100, true);

void give_foreground_signals()
{
	sigset_t set = foreground_signals();
	for (int number = 1; number < NSIG; number++)
		if (sigismember(&set, number) == 1)
			static_cast<void>(std::signal(number, SIG_DFL));
	sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

const std::string &emulator_abort_note()
{
	static const std::string note = [] {
		int status = 0;
		std::string note =
			output_of(2, status, LAUNCH_CHECK_PATH, {"launch_check", "abort"});
		if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGABRT)
			throw std::runtime_error("launch_check abort did not abort");
		return note;
	}();
	return note;
}

bool takes_first_of_two(int first, int second)
{
	int status = 0;
	std::string written = output_of(
		1, status, LAUNCH_CHECK_PATH,
		{"launch_check", "first-of", std::to_string(first), std::to_string(second)});
	const char wanted[] = {static_cast<char>('0' + first / 10),
			       static_cast<char>('0' + first % 10), '\n', '\0'};
	return WIFEXITED(status) && WEXITSTATUS(status) == 0 && written == wanted;
}

const std::string &libf2c_fault()
{
	static const std::string fault = [] {
		const std::string wanted = "abc    4\n456\n    4abc\n";
		int status = 0;
		std::string written = output_of(1, status, LIBF2C_PROBE_PATH, {"libf2c_probe"});
		if (written == wanted && WIFEXITED(status) && WEXITSTATUS(status) == 0)
			return std::string();
		std::string shown;
		for (char c : written)
			shown += c == '\n' ? std::string("|") : std::string(1, c);
		return "libf2c writes the fields of a record out of place: the records \"abc    "
		       "4|456|    4abc|\" came out as \"" +
		       shown + "\" (status " + std::to_string(status) +
		       "); Debian's libf2c2 on i386 is known to, see debian/README.source";
	}();
	return fault;
}

bool wait_asleep(pid_t pid, Asleep in, std::chrono::milliseconds patience)
{
	auto deadline = steady_clock::now() + patience;
	while (!asleep(pid, in)) {
		if (steady_clock::now() >= deadline)
			return false;
		usleep(1000);
	}
	return true;
}

bool stays_closed(int fd)
{
	if (!standard_descriptors_open)
		fail("open /dev/null");
	Child child(start(LAUNCH_CHECK_PATH, {"launch_check", "closed", std::to_string(fd)},
			  [fd] { close(fd); }));
	int status = child.wait();
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Outcome run_dec2bin(const std::string &input, Stdout where, Stdin from, Signal signal)
{
	if (!standard_descriptors_open)
		fail("open /dev/null");
	// The program may stop reading before all input is written.
	static_cast<void>(std::signal(SIGPIPE, SIG_IGN));

	Pipe in = make_pipe(), out = make_pipe(), err = make_pipe(), gone = make_pipe();
	gone.read_end.reset();
	if (where == Stdout::full_error_pipe)
		fill(err.write_end.get());
	TextFile file(where == Stdout::merged_file ? "" : file_before), log(log_before);
	// Where the child's standard streams go, when that is not a pipe.
	Fd out_file, err_file, in_file;
	bool file_and_log =
		where == Stdout::file_and_log || where == Stdout::file_and_log_over_limit;
	if (file_and_log) {
		out_file = file.open(O_RDWR);
		err_file = log.open(O_WRONLY | O_APPEND);
	} else if (where == Stdout::merged_file) {
		out_file = file.open(O_WRONLY | O_TRUNC);
	} else if (where == Stdout::dev_full) {
		out_file = open_or_fail("/dev/full", O_WRONLY);
	} else if (where == Stdout::gone_reader) {
		out_file = std::move(gone.write_end);
	}
	if (from == Stdin::directory)
		in_file = open_or_fail("/", O_RDONLY);

	// Held back across fork, so that a signal the runner ignores is not
	// lost before the child has its default action in place.
	sigset_t held = foreground_signals(), mask;
	sigprocmask(SIG_BLOCK, &held, &mask);
	pid_t forked = start(DEC2BIN_PATH, {"dec2bin"}, [&] {
		if (where == Stdout::file_and_log_over_limit) {
			rlimit limit = {file_size_limit, file_size_limit};
			setrlimit(RLIMIT_FSIZE, &limit);
			static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
		}
		give_foreground_signals();
		if (signal.ignored_by_parent)
			static_cast<void>(std::signal(signal.number, SIG_IGN));
		if (signal.delay == during_start_up) {
			const char *preloaded = std::getenv("LD_PRELOAD");
			std::string libraries = START_UP_SIGNAL_LIBRARY;
			if (preloaded != nullptr && *preloaded != '\0')
				libraries = libraries + ":" + preloaded;
			setenv("LD_PRELOAD", libraries.c_str(), 1);
			std::string numbers = std::to_string(signal.number);
			if (signal.together_with != 0)
				numbers += "," + std::to_string(signal.together_with);
			setenv("DEC2BIN_TEST_SIGNALS", numbers.c_str(), 1);
			// AddressSanitizer wants its run-time first; the test library
			// takes nothing from it.
			const char *asan = std::getenv("ASAN_OPTIONS");
			setenv("ASAN_OPTIONS",
			       (std::string(asan != nullptr ? asan : "") +
				":verify_asan_link_order=0")
				       .c_str(),
			       1);
		}

		int out_fd = (out_file ? out_file : out.write_end).get();
		bool merged = where == Stdout::merged_pipe || where == Stdout::merged_file;
		use_as(err_file ? err_file.get() : merged ? out_fd : err.write_end.get(), 2);
		if (where == Stdout::closed)
			close(1);
		else
			use_as(out_fd, 1);
		if (from == Stdin::closed)
			close(0);
		else
			use_as((in_file ? in_file : in.read_end).get(), 0);
		if (where != Stdout::gone_reader)
			static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
	});
	sigprocmask(SIG_SETMASK, &mask, nullptr);
	Child child(forked);
	pid_t pid = child.pid();
	auto started = steady_clock::now();
	// Readable once the child has ended.  Called directly: Debian 12's
	// <sys/pidfd.h> does not declare pidfd_open for C++.
	Fd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
	if (!process)
		fail("pidfd_open");
	// From here on only the child holds these.
	in.read_end.reset();
	out.write_end.reset();
	err.write_end.reset();
	out_file.reset();
	err_file.reset();
	in_file.reset();

	Fd &to_child = in.write_end;
	if (from == Stdin::closed || from == Stdin::directory ||
	    (input.empty() && from != Stdin::after_signal))
		to_child.reset();
	else
		fcntl(to_child.get(), F_SETFL, O_NONBLOCK);
	// Input held for a signal waits until it has had time to act.
	bool feeding = to_child && from != Stdin::after_signal;
	size_t written = 0;

	Outcome outcome;
	struct Stream {
		Fd *fd;
		std::string *text;
	};
	// Nobody reads a full pipe; it is closed only once the program has ended.
	Fd unread;
	if (where == Stdout::full_pipe)
		unread = std::move(out.read_end);
	if (where == Stdout::full_error_pipe)
		unread = std::move(err.read_end);
	const Stream streams[] = {{&out.read_end, &outcome.out}, {&err.read_end, &outcome.err}};
	auto deadline = started + time_limit;
	bool killed = false, exited = false;
	// Unset until then.  No time stands in for that: under a preloaded
	// libfaketime the clock may be anywhere, and a difference would overflow.
	std::optional<steady_clock::time_point> signalled, last_signal, first_output;
	bool sends_signal = signal.number != 0 && signal.delay != during_start_up;
	bool sent_again = false;
	// Where a signal without a delay waits for the program.
	Asleep blocked_in =
		where == Stdout::full_pipe ? Asleep::writing_output : Asleep::reading_input;
	int status = 0;

	while (!exited || out.read_end || err.read_end) {
		auto now = steady_clock::now();
		if (now >= deadline && !killed) {
			kill(pid, SIGKILL);
			killed = true;
		}
		bool signal_due = sends_signal && !exited && !signalled;
		if (signal_due &&
		    (signal.delay.count() >= 0 ? first_output && now - *first_output >= signal.delay
					       : asleep(pid, blocked_in))) {
			kill(pid, signal.number);
			signalled = last_signal = now;
			signal_due = false;
		}
		bool second_due = signal.sent_twice && !sent_again && signalled && !exited;
		if (second_due && now - *signalled >= second_time) {
			kill(pid, signal.number);
			sent_again = true;
			second_due = false;
			last_signal = now;
		}
		if (from == Stdin::after_signal && !feeding && to_child && last_signal &&
		    now - *last_signal >= grace && !second_due) {
			feeding = !input.empty();
			if (!feeding)
				to_child.reset();
		}

		std::vector<pollfd> fds;
		for (const Stream &s : streams)
			if (*s.fd)
				fds.push_back({s.fd->get(), POLLIN, 0});
		if (feeding)
			fds.push_back({to_child.get(), POLLOUT, 0});
		if (!exited)
			fds.push_back({process.get(), POLLIN, 0});
		int timeout_ms = 1000;
		if (signal_due || second_due ||
		    (from == Stdin::after_signal && to_child && !feeding))
			timeout_ms = 1;
		else if (!killed)
			timeout_ms =
				1 + static_cast<int>(
					    std::chrono::duration_cast<std::chrono::milliseconds>(
						    deadline - now)
						    .count());
		if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR)
			fail("poll");

		for (const pollfd &p : fds) {
			if (p.revents == 0)
				continue;
			if (p.fd == process.get()) {
				status = child.wait();
				exited = true;
				if (signalled)
					outcome.after_signal = std::chrono::duration_cast<
						std::chrono::milliseconds>(steady_clock::now() -
									   *signalled);
				continue;
			}
			if (p.fd == to_child.get()) {
				ssize_t n = write(to_child.get(), input.data() + written,
						  input.size() - written);
				if (n > 0)
					written += static_cast<size_t>(n);
				if (from == Stdin::endless && written == input.size())
					written = 0;
				if ((n < 0 && errno != EAGAIN) || written == input.size()) {
					feeding = false;
					to_child.reset();
				}
				continue;
			}
			for (const Stream &s : streams) {
				if (s.fd->get() != p.fd)
					continue;
				char buffer[65536];
				ssize_t n = read(p.fd, buffer, sizeof buffer);
				if (n > 0 && !first_output)
					first_output = steady_clock::now();
				if (n > 0)
					s.text->append(buffer, static_cast<size_t>(n));
				else if (n == 0 || errno != EINTR)
					s.fd->reset();
			}
		}
	}

	if (WIFEXITED(status))
		outcome.exit_code = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		outcome.signal = WTERMSIG(status);
	if (file_and_log) {
		outcome.out = file.text();
		outcome.err = log.text();
	} else if (where == Stdout::merged_file) {
		outcome.out = file.text();
	}
	if (outcome.signal == SIGABRT) {
		std::string &error_text =
			where == Stdout::merged_pipe || where == Stdout::merged_file ? outcome.out
										     : outcome.err;
		const std::string &note = emulator_abort_note();
		size_t size = error_text.size();
		if (!note.empty() && size >= note.size() &&
		    error_text.compare(size - note.size(), note.size(), note) == 0)
			error_text.resize(size - note.size());
	}
	return outcome;
}
