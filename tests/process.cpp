#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

using std::chrono::steady_clock;
constexpr auto time_limit = std::chrono::seconds(10);
// How long a waiting standard input stays open after a signal was sent:
// a program that ignores the signal then ends at the end of its input.
constexpr auto grace = std::chrono::milliseconds(100);

std::string numbered_lines(const char *text, int count)
{
	std::string lines;
	for (int n = 1; n <= count; n++)
		lines += text + std::to_string(n) + "\n";
	return lines;
}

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
// the child.  Where a standard descriptor of the test was closed, fd may
// be target already.
void use_as(int fd, int target)
{
	if (fd == target ? fcntl(fd, F_SETFD, 0) != 0 : dup2(fd, target) != target)
		_exit(127);
}

// The signals dec2bin handles.  The child gives them their default
// actions, whatever the test runner was started with, as a shell does for
// a command in the foreground; until then they are held back, so that a
// signal the runner ignores is not lost on the way.
constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGQUIT};

sigset_t handled_set()
{
	sigset_t set;
	sigemptyset(&set);
	for (int number : handled_signals)
		sigaddset(&set, number);
	return set;
}

// In the child: the default actions, but for a signal the parent ignores.
void reset_signals(const Signal &signal, const sigset_t &mask)
{
	for (int number : handled_signals)
		static_cast<void>(std::signal(number, SIG_DFL));
	if (signal.ignored_by_parent)
		static_cast<void>(std::signal(signal.number, SIG_IGN));
	sigprocmask(SIG_SETMASK, &mask, nullptr);
}

bool asleep(pid_t pid, Asleep in)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/syscall");
	long number = -1;
	std::string fd;
	return status >> number >> fd &&
	       (in == Asleep::reading_input ? number == SYS_read && fd == "0x0"
					    : number == SYS_write && fd == "0x1");
}

}  // namespace

const std::string file_before = numbered_lines("what the file held before the run, line ", 600);
const std::string log_before = numbered_lines("an earlier entry of the log, ", 100);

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
	const std::string check = "test ! -e /proc/self/fd/" + std::to_string(fd);
	pid_t pid = fork();
	if (pid < 0)
		fail("fork");
	if (pid == 0) {
		close(fd);
		execl("/bin/sh", "sh", "-c", check.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	int status = 0;
	if (waitpid(pid, &status, 0) != pid)
		fail("waitpid");
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Outcome run_dec2bin(const std::string &input, Stdout where, Stdin from, Signal signal)
{
	// The program may stop reading before all input is written.
	static_cast<void>(std::signal(SIGPIPE, SIG_IGN));

	Pipe in = make_pipe(), out = make_pipe(), err = make_pipe(), gone = make_pipe();
	gone.read_end.reset();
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

	sigset_t held = handled_set(), mask;
	sigprocmask(SIG_BLOCK, &held, &mask);
	pid_t pid = fork();
	if (pid != 0)
		sigprocmask(SIG_SETMASK, &mask, nullptr);
	if (pid < 0)
		fail("fork");
	if (pid == 0) {
		rlimit no_core = {0, 0};  // SIGQUIT aborts: leave no core file
		setrlimit(RLIMIT_CORE, &no_core);
		if (where == Stdout::file_and_log_over_limit) {
			rlimit limit = {file_size_limit, file_size_limit};
			setrlimit(RLIMIT_FSIZE, &limit);
			static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
		}
		reset_signals(signal, mask);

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
		execl(DEC2BIN_PATH, "dec2bin", static_cast<char *>(nullptr));
		_exit(127);
	}
	auto started = steady_clock::now();
	// Readable once the child has ended.  Called directly: Debian 12's
	// <sys/pidfd.h> does not declare pidfd_open for C++.
	Fd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
	if (!process) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
		fail("pidfd_open");
	}
	// From here on only the child holds these.
	in.read_end.reset();
	out.write_end.reset();
	err.write_end.reset();
	out_file.reset();
	err_file.reset();
	in_file.reset();

	Fd &to_child = in.write_end;
	if (from == Stdin::closed || from == Stdin::directory ||
	    (input.empty() && from != Stdin::waiting))
		to_child.reset();
	else
		fcntl(to_child.get(), F_SETFL, O_NONBLOCK);
	bool feeding = to_child && !input.empty();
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
	const Stream streams[] = {{&out.read_end, &outcome.out}, {&err.read_end, &outcome.err}};
	auto deadline = started + time_limit;
	bool killed = false, exited = false;
	// Unset until then.  No time stands in for that: under a preloaded
	// libfaketime the clock may be anywhere, and a difference would overflow.
	std::optional<steady_clock::time_point> signalled, first_output;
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
		bool signal_due = signal.number != 0 && !exited && !signalled;
		if (signal_due &&
		    (signal.delay.count() >= 0 ? first_output && now - *first_output >= signal.delay
					       : asleep(pid, blocked_in))) {
			kill(pid, signal.number);
			signalled = now;
			signal_due = false;
		}
		if (from == Stdin::waiting && !feeding && to_child && signalled &&
		    now - *signalled >= grace)
			to_child.reset();

		std::vector<pollfd> fds;
		for (const Stream &s : streams)
			if (*s.fd)
				fds.push_back({s.fd->get(), POLLIN, 0});
		if (feeding)
			fds.push_back({to_child.get(), POLLOUT, 0});
		if (!exited)
			fds.push_back({process.get(), POLLIN, 0});
		int timeout_ms = 1000;
		if (signal_due || (from == Stdin::waiting && to_child))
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
				if (waitpid(pid, &status, 0) != pid)
					fail("waitpid");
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
					if (from != Stdin::waiting)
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
	return outcome;
}
