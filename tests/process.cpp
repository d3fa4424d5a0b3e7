#include "process.h"

#include <algorithm>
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

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using Moment = steady_clock::time_point;
constexpr auto time_limit = std::chrono::seconds(10);
// How long after the last signal a standard input held for the signals
// gets its input: a program that ignores them then goes on with the
// dialogue.
constexpr milliseconds grace{100};
// How soon after the first signal a pager that shares standard error with
// another writer reads its one page.
constexpr milliseconds page_delay{10};
constexpr size_t page = 4096;

[[noreturn]] void fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + std::strerror(errno));
}

milliseconds since(Moment then, Moment now)
{
	return std::chrono::duration_cast<milliseconds>(now - then);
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
	~Child() { stop(); }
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
	// Kills it, unless it has ended, and reaps it.
	void stop()
	{
		if (pid_ > 0 && !reaped_) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
			reaped_ = true;
		}
	}

private:
	pid_t pid_;
	bool reaped_ = false;
};

// In the child: makes fd the descriptor target, open across exec, or ends
// the child.
void use_as(int fd, int target)
{
	if (dup2(fd, target) != target)
		_exit(127);
}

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

// Fills the pipe whose write end is fd with NUL bytes until a write would
// block; it is made small first, so that this is quick.
void fill(int fd)
{
	fcntl(fd, F_SETPIPE_SZ, page);
	int flags = fcntl(fd, F_GETFL);
	fcntl(fd, F_SETFL, flags | O_NONBLOCK);
	const std::string filler(page, '\0');
	while (write(fd, filler.data(), filler.size()) > 0) {
	}
	if (errno != EAGAIN)
		fail("filling a pipe");
	fcntl(fd, F_SETFL, flags);
}

// Reads up to limit bytes of what fd has now onto text; false at its end
// or on an error.
bool read_some(int fd, std::string &text, size_t limit = 65536)
{
	char buffer[65536];
	ssize_t n = read(fd, buffer, std::min(limit, sizeof buffer));
	if (n > 0)
		text.append(buffer, static_cast<size_t>(n));
	return n > 0 || (n < 0 && errno == EINTR);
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
	while (read_some(out.read_end.get(), written)) {
	}
	status = child.wait();
	return written;
}

// The descriptors and files of one run, laid out as the launch asks: the
// child's ends, handed over as its descriptors 0 to 2, and the test's.
class Layout {
public:
	explicit Layout(const Launch &launch)
	    : launch_(launch), file_(launch.output == Output::new_file ? "" : file_before),
	      log_(log_before)
	{
		lay_out_errors();
		lay_out_output();
		lay_out_input();
	}

	// In the child: puts each of its ends in place.
	void hand_over() const
	{
		int out = child_out_.get();
		if (launch_.errors == Errors::with_output)
			use_as(out, 2);
		else
			use_as(child_err_.get(), 2);
		if (child_out_)
			use_as(out, 1);
		else
			close(1);
		if (child_in_)
			use_as(child_in_.get(), 0);
		else
			close(0);
	}

	// In the test, once the child has started: from here on only the
	// child holds its ends.
	void close_child_ends()
	{
		child_in_.reset();
		child_out_.reset();
		child_err_.reset();
	}

	// Once the child has ended: what each stream holds.
	void collect_rest(Outcome &outcome)
	{
		if (refiller_)
			refiller_->stop();
		if (unread_errors_)
			while (read_some(unread_errors_.get(), outcome.err)) {
			}
		if (filled_errors_)
			outcome.err.erase(std::remove(outcome.err.begin(), outcome.err.end(), '\0'),
					  outcome.err.end());
		if (launch_.output == Output::file || launch_.output == Output::new_file)
			outcome.out = file_.text();
		if (launch_.errors == Errors::log)
			outcome.err = log_.text();
	}

	// The test's ends: standard input's, the two streams' that are read as
	// the run goes, and a full pipe's, read only at the end of the run, or,
	// for standard error, once it is drained.
	Fd &to_input() { return to_input_; }
	Fd &from_output() { return from_output_; }
	Fd &from_errors() { return from_errors_; }
	Fd &unread_errors() { return unread_errors_; }

private:
	void lay_out_errors()
	{
		if (launch_.errors == Errors::log) {
			child_err_ = log_.open(O_WRONLY | O_APPEND);
			return;
		}
		if (launch_.errors == Errors::with_output)
			return;
		Pipe errors = make_pipe();
		child_err_ = std::move(errors.write_end);
		if (launch_.errors == Errors::pipe) {
			from_errors_ = std::move(errors.read_end);
			return;
		}
		fill(child_err_.get());
		filled_errors_ = true;
		unread_errors_ = std::move(errors.read_end);
		// Started before any other pipe is made, so that it holds none.
		if (launch_.errors == Errors::shared_pipe)
			refiller_.emplace(fork_refiller());
	}

	// Another writer of standard error: whenever the pipe has room, it
	// fills it again.
	pid_t fork_refiller()
	{
		pid_t pid = fork();
		if (pid == 0) {
			unread_errors_.reset();
			const std::string filler(page, '\0');
			while (write(child_err_.get(), filler.data(), filler.size()) > 0) {
			}
			_exit(0);
		}
		return pid;
	}

	void lay_out_output()
	{
		switch (launch_.output) {
		case Output::pipe:
		case Output::full_pipe: {
			Pipe out = make_pipe();
			child_out_ = std::move(out.write_end);
			(launch_.output == Output::pipe ? from_output_ : unread_output_) =
				std::move(out.read_end);
			break;
		}
		case Output::gone_reader:
			child_out_ = std::move(make_pipe().write_end);
			break;
		case Output::dev_full:
			child_out_ = open_or_fail("/dev/full", O_WRONLY);
			break;
		case Output::file:
			child_out_ = file_.open(O_RDWR);
			break;
		case Output::new_file:
			child_out_ = file_.open(O_WRONLY | O_TRUNC);
			break;
		case Output::closed:
			break;
		}
	}

	void lay_out_input()
	{
		if (launch_.input == Input::directory) {
			child_in_ = open_or_fail("/", O_RDONLY);
		} else if (launch_.input != Input::closed) {
			Pipe in = make_pipe();
			child_in_ = std::move(in.read_end);
			to_input_ = std::move(in.write_end);
			fcntl(to_input_.get(), F_SETFL, O_NONBLOCK);
		}
	}

	const Launch &launch_;
	TextFile file_, log_;
	Fd child_in_, child_out_, child_err_;
	Fd to_input_, from_output_, from_errors_, unread_output_, unread_errors_;
	bool filled_errors_ = false;  // standard error's pipe holds NUL bytes first
	std::optional<Child> refiller_;
};

// In the child: what the launch says its parent leaves it, after what a
// shell gives a command in the foreground, and the libraries preloaded.
void take_launch_state(const Launch &launch)
{
	if (launch.size_limited) {
		rlimit limit = {file_size_limit, file_size_limit};
		setrlimit(RLIMIT_FSIZE, &limit);
		static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
	}
	if (launch.output == Output::gone_reader)
		static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
	for (int number : launch.ignored)
		static_cast<void>(std::signal(number, SIG_IGN));
	sigset_t blocked;
	sigemptyset(&blocked);
	for (int number : launch.blocked)
		sigaddset(&blocked, number);
	sigprocmask(SIG_SETMASK, &blocked, nullptr);

	for (const std::string &variable : launch.environment) {
		size_t equals = variable.find('=');
		setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
	}
	if (launch.preloaded.empty())
		return;
	std::string libraries;
	for (const std::string &library : launch.preloaded)
		libraries += library + ":";
	const char *preloaded = std::getenv("LD_PRELOAD");
	setenv("LD_PRELOAD", (libraries + (preloaded != nullptr ? preloaded : "")).c_str(), 1);
	// AddressSanitizer wants its run-time first; the test libraries take
	// nothing from it.
	const char *asan = std::getenv("ASAN_OPTIONS");
	setenv("ASAN_OPTIONS",
	       (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
}

// Starts dec2bin as a shell starts a command in the foreground, with the
// descriptors of layout and the state that launch asks for.  Every signal
// is held back across fork, so that a signal the runner ignores is not
// lost before the child has its default action in place.
pid_t start_in_foreground(const Layout &layout, const Launch &launch)
{
	sigset_t all, mask;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &mask);
	pid_t pid = start(DEC2BIN_PATH, {"dec2bin"}, [&] {
		give_foreground_signals();
		take_launch_state(launch);
		layout.hand_over();
	});
	sigprocmask(SIG_SETMASK, &mask, nullptr);
	return pid;
}

// Sends a run's signals when they are due.
class Sender {
public:
	Sender(const Signals &signals, pid_t pid, Asleep waits_in)
	    : signals_(signals), pid_(pid), waits_in_(waits_in)
	{}

	// Sends what is due by now, first_output the moment of the first
	// output, if there has been any; returns whether more is to come.
	bool send_due(Moment now, std::optional<Moment> first_output)
	{
		if (signals_.when == When::never || signals_.when == When::during_start_up)
			return false;
		if (!first_) {
			bool due = signals_.when == When::once_asleep
					   ? asleep(pid_, waits_in_)
					   : first_output &&
						     now - *first_output >= signals_.after_output;
			if (!due)
				return true;
			kill(pid_, signals_.first);
			first_ = now;
		}
		if (signals_.second == 0 || second_)
			return false;
		if (now - *first_ < signals_.between)
			return true;
		kill(pid_, signals_.second);
		second_ = now;
		return false;
	}

	// When each signal was sent, once it has been; when the last was, once
	// all have been.
	std::optional<Moment> first() const { return first_; }
	std::optional<Moment> second() const { return second_; }
	std::optional<Moment> last() const { return signals_.second != 0 ? second_ : first_; }

private:
	const Signals &signals_;
	pid_t pid_;
	Asleep waits_in_;
	std::optional<Moment> first_, second_;
};

// Feeds the input to the child and collects what it writes until it has
// ended and both streams are closed, sending the signals on the way.
class Exchange {
public:
	Exchange(const std::string &input, const Launch &launch, Layout &layout, Child &child,
		 Sender &sender)
	    : input_(input), launch_(launch), layout_(layout), child_(child), sender_(sender),
	      deadline_(steady_clock::now() + time_limit),
	      // Readable once the child has ended.  Called directly: Debian
	      // 12's <sys/pidfd.h> does not declare pidfd_open for C++.
	      process_(static_cast<int>(syscall(SYS_pidfd_open, child.pid(), 0)))
	{
		if (!process_)
			fail("pidfd_open");
		if (input.empty() && launch.input != Input::after_signal)
			layout.to_input().reset();
		feeding_ = layout.to_input() && launch.input != Input::after_signal;
	}

	// The wait status of the child.
	int run(Outcome &outcome)
	{
		while (!exited_ || layout_.from_output() || layout_.from_errors()) {
			Moment now = steady_clock::now();
			if (now >= deadline_ && !killed_) {
				kill(child_.pid(), SIGKILL);
				killed_ = true;
			}
			bool sending = !exited_ && sender_.send_due(now, first_output_);
			bool holding_input = hold_input(now);
			bool reading_errors = read_errors_when_due(now, outcome);
			int timeout_ms =
				sending || holding_input || reading_errors ? 1
				: killed_                                  ? 1000
					  : 1 + static_cast<int>(since(now, deadline_).count());
			wait_and_transfer(timeout_ms, outcome);
		}
		return status_;
	}

private:
	// Input held for the signals waits until they have had time to act;
	// whether it is still held.
	bool hold_input(Moment now)
	{
		if (launch_.input != Input::after_signal || feeding_ || !layout_.to_input())
			return false;
		std::optional<Moment> last = sender_.last();
		if (!last || now - *last < grace)
			return true;
		feeding_ = !input_.empty();
		if (!feeding_)
			layout_.to_input().reset();
		return false;
	}

	// A drained standard error is read from drain_delay after the last
	// signal on; a shared one gives one page shortly after the first.
	// Whether such a read is still to come, once the signals have begun.
	bool read_errors_when_due(Moment now, Outcome &outcome)
	{
		std::optional<Moment> first = sender_.first(), last = sender_.last();
		if (!first || !layout_.unread_errors())
			return false;
		if (launch_.errors == Errors::drained_pipe) {
			if (!last || now - *last < drain_delay)
				return true;
			layout_.from_errors() = std::move(layout_.unread_errors());
		}
		if (launch_.errors == Errors::shared_pipe && !paged_) {
			if (now - *first < page_delay)
				return true;
			read_some(layout_.unread_errors().get(), outcome.err, page);
			paged_ = true;
		}
		return false;
	}

	void wait_and_transfer(int timeout_ms, Outcome &outcome)
	{
		std::vector<pollfd> fds;
		for (const Fd *fd : {&layout_.from_output(), &layout_.from_errors()})
			if (*fd)
				fds.push_back({fd->get(), POLLIN, 0});
		if (feeding_)
			fds.push_back({layout_.to_input().get(), POLLOUT, 0});
		if (!exited_)
			fds.push_back({process_.get(), POLLIN, 0});
		if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR)
			fail("poll");

		for (const pollfd &p : fds) {
			if (p.revents == 0)
				continue;
			if (p.fd == process_.get()) {
				status_ = child_.wait();
				exited_ = true;
				Moment now = steady_clock::now();
				if (std::optional<Moment> first = sender_.first())
					outcome.after_first = since(*first, now);
				if (std::optional<Moment> second = sender_.second())
					outcome.after_second = since(*second, now);
			} else if (p.fd == layout_.to_input().get()) {
				feed();
			} else if (p.fd == layout_.from_output().get()) {
				collect(layout_.from_output(), outcome.out);
			} else if (p.fd == layout_.from_errors().get()) {
				collect(layout_.from_errors(), outcome.err);
			}
		}
	}

	void feed()
	{
		ssize_t n = write(layout_.to_input().get(), input_.data() + written_,
				  input_.size() - written_);
		if (n > 0)
			written_ += static_cast<size_t>(n);
		if (launch_.input == Input::endless && written_ == input_.size())
			written_ = 0;
		if ((n < 0 && errno != EAGAIN) || written_ == input_.size()) {
			feeding_ = false;
			layout_.to_input().reset();
		}
	}

	void collect(Fd &from, std::string &text)
	{
		size_t before = text.size();
		if (!read_some(from.get(), text))
			from.reset();
		if (text.size() > before && !first_output_)
			first_output_ = steady_clock::now();
	}

	const std::string &input_;
	const Launch &launch_;
	Layout &layout_;
	Child &child_;
	Sender &sender_;
	Moment deadline_;
	Fd process_;
	bool feeding_ = false;
	size_t written_ = 0;
	bool killed_ = false, exited_ = false, paged_ = false;
	// Unset until then.  No time stands in for that: under a preloaded
	// libfaketime the clock may be anywhere, and a difference would overflow.
	std::optional<Moment> first_output_;
	int status_ = 0;
};

// The outcome of a run from its wait status and what the streams held,
// without what an emulator adds of its own at an abort.
void make_outcome(int status, const Launch &launch, Outcome &outcome)
{
	if (WIFEXITED(status))
		outcome.exit_code = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		outcome.signal = WTERMSIG(status);
	if (outcome.signal != SIGABRT)
		return;
	std::string &error_text = launch.errors == Errors::with_output ? outcome.out : outcome.err;
	const std::string &note = emulator_abort_note();
	size_t size = error_text.size();
	if (!note.empty() && size >= note.size() &&
	    error_text.compare(size - note.size(), note.size(), note) == 0)
		error_text.resize(size - note.size());
}

}  // namespace

std::string lines_of(const std::string &text, int count, bool numbered)
{
	std::string lines;
	for (int n = 1; n <= count; n++)
		lines += numbered ? text + std::to_string(n) + "\n" : text;
	return lines;
}

const std::string file_before = lines_of("what the file held before the run, line ", 600, true);
const std::string log_before = lines_of("an earlier entry of the log, ", 100, true);

void give_foreground_signals()
{
	for (int number = 1; number < NSIG; number++)
		if (number != SIGKILL && number != SIGSTOP)
			static_cast<void>(std::signal(number, SIG_DFL));
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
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

bool keeps_blocked_pending(int number)
{
	Pipe in = make_pipe();
	Child child(
		start(LAUNCH_CHECK_PATH, {"launch_check", "blocked", std::to_string(number)}, [&] {
			sigset_t blocked;
			sigemptyset(&blocked);
			sigaddset(&blocked, number);
			sigprocmask(SIG_SETMASK, &blocked, nullptr);
			use_as(in.read_end.get(), 0);
		}));
	in.read_end.reset();
	if (!wait_asleep(child.pid(), Asleep::reading_input, std::chrono::seconds(5)))
		return false;
	kill(child.pid(), number);
	usleep(50000);  // time to act, were it let in
	in.write_end.reset();
	int status = child.wait();
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
		       "); see doc/libf2c2-off_t.md";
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

Outcome run_dec2bin(const std::string &input, const Launch &launch, const Signals &signals)
{
	if (!standard_descriptors_open)
		fail("open /dev/null");
	// The program may stop reading before all input is written.
	static_cast<void>(std::signal(SIGPIPE, SIG_IGN));

	Launch started = launch;
	if (signals.when == When::during_start_up) {
		started.preloaded.emplace_back(START_UP_SIGNAL_LIBRARY);
		std::string numbers = std::to_string(signals.first);
		if (signals.second != 0)
			numbers += "," + std::to_string(signals.second);
		started.environment.push_back("DEC2BIN_TEST_SIGNALS=" + numbers);
	}
	Layout layout(started);
	Child child(start_in_foreground(layout, started));
	layout.close_child_ends();

	Sender sender(signals, child.pid(),
		      launch.output == Output::full_pipe ? Asleep::writing_output
							 : Asleep::reading_input);
	Outcome outcome;
	int status = Exchange(input, started, layout, child, sender).run(outcome);
	layout.collect_rest(outcome);
	make_outcome(status, started, outcome);
	return outcome;
}
