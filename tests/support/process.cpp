#include "process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child.h"
#include "probes.h"
#include "text.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using Moment = steady_clock::time_point;
// A bound that only catches a hang: on two cores kept busy by processes
// that start without end, a run here was seen held for ten seconds.
constexpr auto time_limit = std::chrono::seconds(60) * slowdown;
// How long after the last signal a standard input held for the signals
// gets its input: a program that ignores them then goes on with the
// dialogue.
constexpr milliseconds grace{100};
// How soon after the first signal a pager that shares standard error with
// another writer reads its one page.
constexpr milliseconds page_delay{10};
constexpr size_t page = 4096;

milliseconds since(Moment then, Moment now)
{
	return std::chrono::duration_cast<milliseconds>(now - then);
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
		if (signals_.second == 0 || signals_.second_as_let_in || second_)
			return false;
		if (now - *first_ < signals_.between)
			return true;
		kill(pid_, signals_.second);
		second_ = now;
		return false;
	}

	// When each signal was sent, once it has been; when the last was, once
	// all that the test sends have been.
	std::optional<Moment> first() const { return first_; }
	std::optional<Moment> second() const { return second_; }
	std::optional<Moment> last() const
	{
		return signals_.second != 0 && !signals_.second_as_let_in ? second_ : first_;
	}

private:
	const Signals &signals_;
	pid_t pid_;
	Asleep waits_in_;
	std::optional<Moment> first_, second_;
};

// Each standard stream of the child sets up its descriptors as the launch
// asks and owns them: the child's end, handed over as its descriptor, and
// the test's.  During the run it adds what poll is to watch, acts on what
// poll found, and says whether something of its own is due soon, at a
// moment of the signals; once the child has ended it collects what it
// holds.

class StandardInput {
public:
	StandardInput(Input kind, const std::string &input) : kind_(kind), input_(input)
	{
		if (kind == Input::directory) {
			child_end_ = open_or_fail("/", O_RDONLY);
			return;
		}
		if (kind == Input::closed)
			return;
		if (kind == Input::file) {
			child_end_ = file_.emplace(input).open(O_RDONLY);
			return;
		}
		// The program may stop reading before all input is written: the
		// write then fails, instead of ending the runner.
		static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
		Pipe in = make_pipe();
		child_end_ = std::move(in.read_end);
		to_child_ = std::move(in.write_end);
		fcntl((kind == Input::empty_nonblocking ? child_end_ : to_child_).get(), F_SETFL,
		      O_NONBLOCK);
		if (kind == Input::once || kind == Input::endless)
			start_feeding();
	}

	// In the child.
	void hand_over() const
	{
		if (child_end_)
			use_as(child_end_.get(), 0);
		else
			close(0);
	}
	void close_child_end() { child_end_.reset(); }

	// Input held for the signals waits until they have had time to act;
	// whether it is still held.
	bool hold(Moment now, const Sender &sender)
	{
		if (kind_ != Input::after_signal || released_)
			return false;
		std::optional<Moment> last = sender.last();
		if (!last || now - *last < grace)
			return true;
		released_ = true;
		start_feeding();
		return false;
	}

	void poll_on(std::vector<pollfd> &fds) const
	{
		if (feeding_)
			fds.push_back({to_child_.get(), POLLOUT, 0});
	}

	void transfer(const pollfd &p)
	{
		if (!feeding_ || p.fd != to_child_.get())
			return;
		ssize_t n =
			write(to_child_.get(), input_.data() + written_, input_.size() - written_);
		if (n > 0)
			written_ += static_cast<size_t>(n);
		if (kind_ == Input::endless && written_ == input_.size())
			written_ = 0;
		if ((n < 0 && errno != EAGAIN) || written_ == input_.size())
			stop_feeding();
	}

private:
	void start_feeding()
	{
		feeding_ = true;
		if (input_.empty())
			stop_feeding();
	}
	// The input ends.
	void stop_feeding()
	{
		feeding_ = false;
		to_child_.reset();
	}

	Input kind_;
	const std::string &input_;
	std::optional<TextFile> file_;
	Fd child_end_, to_child_;
	bool feeding_ = false, released_ = false;
	size_t written_ = 0;
};

class StandardOutput {
public:
	explicit StandardOutput(Output kind) : kind_(kind)
	{
		switch (kind) {
		case Output::pipe:
		case Output::full_pipe: {
			Pipe out = make_pipe();
			child_end_ = std::move(out.write_end);
			(kind == Output::pipe ? from_child_ : unread_) = std::move(out.read_end);
			break;
		}
		case Output::gone_reader:
			child_end_ = std::move(make_pipe().write_end);
			break;
		case Output::dev_full:
			child_end_ = open_or_fail("/dev/full", O_WRONLY);
			break;
		case Output::file:
			child_end_ = file_.emplace(file_before).open(O_RDWR);
			break;
		case Output::new_file:
			child_end_ = file_.emplace("").open(O_WRONLY | O_TRUNC);
			break;
		case Output::log:
			child_end_ = file_.emplace(log_before).open(O_WRONLY | O_APPEND);
			break;
		case Output::closed:
			break;
		}
	}

	// In the child.  A reader that has gone away fails the writes only
	// where SIGPIPE is ignored.
	void hand_over() const
	{
		if (kind_ == Output::gone_reader)
			static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
		if (child_end_)
			use_as(child_end_.get(), 1);
		else
			close(1);
	}
	// The child's end, which standard error may share.
	int child_end() const { return child_end_.get(); }
	void close_child_end() { child_end_.reset(); }

	void poll_on(std::vector<pollfd> &fds) const
	{
		if (from_child_)
			fds.push_back({from_child_.get(), POLLIN, 0});
	}
	void transfer(const pollfd &p, std::string &out)
	{
		if (!from_child_ || p.fd != from_child_.get())
			return;
		size_t before = out.size();
		if (!read_some(from_child_.get(), out))
			from_child_.reset();
		if (out.size() > before && !first_output_)
			first_output_ = steady_clock::now();
	}
	bool reading() const { return static_cast<bool>(from_child_); }
	// Unset until then.  No time stands in for that: under a preloaded
	// libfaketime the clock may be anywhere, and a difference would
	// overflow.
	std::optional<Moment> first_output() const { return first_output_; }

	void collect(std::string &out) const
	{
		if (file_)
			out = file_->text();
	}

private:
	Output kind_;
	std::optional<TextFile> file_;
	Fd child_end_, from_child_;
	Fd unread_;  // a full pipe's, read by nobody
	std::optional<Moment> first_output_;
};

class StandardError {
public:
	// Made before the other streams, so that the other writer of a shared
	// pipe, forked here, holds none of their descriptors.
	explicit StandardError(Errors kind) : kind_(kind)
	{
		if (kind == Errors::log) {
			child_end_ = file_.emplace(log_before).open(O_WRONLY | O_APPEND);
			return;
		}
		if (kind == Errors::file) {
			child_end_ = file_.emplace("").open(O_WRONLY | O_TRUNC);
			return;
		}
		if (kind == Errors::with_output)
			return;
		Pipe errors = make_pipe();
		child_end_ = std::move(errors.write_end);
		if (kind == Errors::pipe) {
			from_child_ = std::move(errors.read_end);
			return;
		}
		fill(child_end_.get());
		filled_ = true;
		unread_ = std::move(errors.read_end);
		if (kind == Errors::shared_pipe)
			refiller_.emplace(fork_refiller());
	}

	// In the child; with_output, on the same descriptor as output.
	void hand_over(const StandardOutput &output) const
	{
		if (kind_ == Errors::with_output)
			use_as(output.child_end(), 2);
		else
			use_as(child_end_.get(), 2);
	}
	void close_child_end() { child_end_.reset(); }

	// A drained pipe is read from drain_delay after the last signal on; a
	// shared one gives one page shortly after the first.  Whether such a
	// read is still to come, once the signals have begun.
	bool read_when_due(Moment now, const Sender &sender, std::string &err)
	{
		std::optional<Moment> first = sender.first(), last = sender.last();
		if (!first || !unread_)
			return false;
		if (kind_ == Errors::drained_pipe) {
			if (!last || now - *last < drain_delay)
				return true;
			from_child_ = std::move(unread_);
		}
		if (kind_ == Errors::shared_pipe && !paged_) {
			if (now - *first < page_delay)
				return true;
			read_some(unread_.get(), err, page);
			paged_ = true;
		}
		return false;
	}

	void poll_on(std::vector<pollfd> &fds) const
	{
		if (from_child_)
			fds.push_back({from_child_.get(), POLLIN, 0});
	}
	void transfer(const pollfd &p, std::string &err)
	{
		if (from_child_ && p.fd == from_child_.get() && !read_some(from_child_.get(), err))
			from_child_.reset();
	}
	bool reading() const { return static_cast<bool>(from_child_); }

	// Whether what standard error took went to standard output's pipe or
	// file, as 2>&1 puts it.
	bool on_output() const { return kind_ == Errors::with_output; }

	// The rest of a pipe that started full, without its NUL bytes, or the
	// file.
	void collect(std::string &err)
	{
		if (refiller_)
			refiller_->stop();
		if (unread_)
			while (read_some(unread_.get(), err)) {
			}
		if (filled_)
			err.erase(std::remove(err.begin(), err.end(), '\0'), err.end());
		if (file_)
			err = file_->text();
	}

private:
	// Another writer of standard error: whenever the pipe has room, it
	// fills it again.
	pid_t fork_refiller()
	{
		pid_t pid = fork();
		if (pid == 0) {
			unread_.reset();
			const std::string filler(page, '\0');
			while (write(child_end_.get(), filler.data(), filler.size()) > 0) {
			}
			_exit(0);
		}
		return pid;
	}

	Errors kind_;
	std::optional<TextFile> file_;  // a log or a new file
	Fd child_end_, from_child_;
	Fd unread_;            // a full pipe's, until it is drained or the run ends
	bool filled_ = false;  // the pipe holds NUL bytes first
	bool paged_ = false;
	std::optional<Child> refiller_;
};

// The three, in the order they are made.
class Streams {
public:
	Streams(const Launch &launch, const std::string &input_text)
	    : errors_(launch.errors), output_(launch.output), input_(launch.input, input_text)
	{}

	StandardError &errors() { return errors_; }
	StandardOutput &output() { return output_; }
	StandardInput &input() { return input_; }

	// In the child: standard error first, which may share the child's end
	// of standard output.
	void hand_over() const
	{
		errors_.hand_over(output_);
		output_.hand_over();
		input_.hand_over();
	}
	// Once the child has started: from here on only the child holds its
	// ends.
	void close_child_ends()
	{
		errors_.close_child_end();
		output_.close_child_end();
		input_.close_child_end();
	}

private:
	StandardError errors_;
	StandardOutput output_;
	StandardInput input_;
};

// A library preloaded for the test, and the variable of its environment
// that says what it is to do.
struct Fixture {
	std::string library;
	std::string variable;
	std::string value;
};

// The fixtures that watch the alarms of a run with signals, and that raise
// the signals that the program raises itself.
std::vector<Fixture> signal_fixtures(const Signals &signals, const TextFile &alarm_log)
{
	std::vector<Fixture> fixtures;
	if (signals.when == When::never)
		return fixtures;
	fixtures.push_back({ALARM_WATCH_LIBRARY, "DEC2BIN_TEST_ALARM_LOG", alarm_log.path()});
	if (signals.when == When::during_start_up) {
		std::string numbers = std::to_string(signals.first);
		if (signals.second != 0)
			numbers += "," + std::to_string(signals.second);
		fixtures.push_back({START_UP_SIGNAL_LIBRARY, "DEC2BIN_TEST_SIGNALS", numbers});
	}
	if (signals.second_as_let_in)
		fixtures.push_back({SECOND_SIGNAL_LIBRARY, "DEC2BIN_TEST_SECOND_SIGNAL",
				    std::to_string(signals.second)});
	return fixtures;
}

// In the child: what the launch says its parent leaves it, after what a
// shell gives a command in the foreground, and the libraries preloaded.
void take_launch_state(const Launch &launch, const std::vector<Fixture> &fixtures)
{
	if (launch.size_limited) {
		rlimit limit = {file_size_limit, file_size_limit};
		setrlimit(RLIMIT_FSIZE, &limit);
		static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
	}
	for (int number : launch.ignored)
		static_cast<void>(std::signal(number, SIG_IGN));
	sigset_t blocked;
	sigemptyset(&blocked);
	for (int number : launch.blocked)
		sigaddset(&blocked, number);
	sigprocmask(SIG_SETMASK, &blocked, nullptr);

	std::string libraries;
	for (const std::string &library : launch.preloaded)
		libraries += library + ":";
	for (const Fixture &fixture : fixtures) {
		libraries += fixture.library + ":";
		setenv(fixture.variable.c_str(), fixture.value.c_str(), 1);
	}
	if (libraries.empty())
		return;
	const char *preloaded = std::getenv("LD_PRELOAD");
	setenv("LD_PRELOAD", (libraries + (preloaded != nullptr ? preloaded : "")).c_str(), 1);
	// AddressSanitizer wants its run-time first; the test libraries take
	// nothing from it.
	const char *asan = std::getenv("ASAN_OPTIONS");
	setenv("ASAN_OPTIONS",
	       (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
}

// Kills the process and the children it has started, as a tracer starts
// the program it traces: a tracee may outlive its tracer.
void kill_with_children(pid_t pid)
{
	std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
			       "/children");
	pid_t child = 0;
	while (children >> child)
		kill(child, SIGKILL);
	kill(pid, SIGKILL);
}

// Feeds the input to the child and collects what it writes until it has
// ended and both streams are closed, sending the signals on the way.
class Exchange {
public:
	Exchange(Streams &streams, Child &child, Sender &sender)
	    : streams_(streams), child_(child), sender_(sender),
	      deadline_(steady_clock::now() + time_limit),
	      // Readable once the child has ended.  Called directly: Debian
	      // 12's <sys/pidfd.h> does not declare pidfd_open for C++.
	      process_(static_cast<int>(syscall(SYS_pidfd_open, child.pid(), 0)))
	{
		if (!process_)
			fail("pidfd_open");
	}

	// The wait status of the child.
	int run(Outcome &outcome)
	{
		while (!exited_ || streams_.output().reading() || streams_.errors().reading()) {
			Moment now = steady_clock::now();
			if (now >= deadline_ && !killed_) {
				kill_with_children(child_.pid());
				killed_ = true;
			}
			bool sending =
				!exited_ && sender_.send_due(now, streams_.output().first_output());
			bool holding_input = streams_.input().hold(now, sender_);
			bool reading_errors =
				streams_.errors().read_when_due(now, sender_, outcome.err);
			int timeout_ms =
				sending || holding_input || reading_errors ? 1
				: killed_                                  ? 1000
					  : 1 + static_cast<int>(since(now, deadline_).count());
			wait_and_transfer(timeout_ms, outcome);
		}
		return status_;
	}

private:
	void wait_and_transfer(int timeout_ms, Outcome &outcome)
	{
		std::vector<pollfd> fds;
		streams_.output().poll_on(fds);
		streams_.errors().poll_on(fds);
		streams_.input().poll_on(fds);
		if (!exited_)
			fds.push_back({process_.get(), POLLIN, 0});
		if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR)
			fail("poll");

		for (const pollfd &p : fds) {
			if (p.revents == 0)
				continue;
			if (p.fd == process_.get()) {
				exit_at(outcome);
				continue;
			}
			streams_.output().transfer(p, outcome.out);
			streams_.errors().transfer(p, outcome.err);
			streams_.input().transfer(p);
		}
	}

	void exit_at(Outcome &outcome)
	{
		status_ = child_.wait();
		exited_ = true;
		Moment now = steady_clock::now();
		if (std::optional<Moment> first = sender_.first())
			outcome.after_first = since(*first, now);
		if (std::optional<Moment> second = sender_.second())
			outcome.after_second = since(*second, now);
	}

	Streams &streams_;
	Child &child_;
	Sender &sender_;
	Moment deadline_;
	Fd process_;
	bool killed_ = false, exited_ = false;
	int status_ = 0;
};

// The outcome of a run from its wait status, without what an emulator
// adds of its own at an abort.
void take_status(int status, Outcome &outcome, std::string &error_text)
{
	if (WIFEXITED(status))
		outcome.exit_code = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		outcome.signal = WTERMSIG(status);
	if (outcome.signal != SIGABRT)
		return;
	const std::string &note = emulator_abort_note();
	size_t size = error_text.size();
	if (!note.empty() && size >= note.size() &&
	    error_text.compare(size - note.size(), note.size(), note) == 0)
		error_text.resize(size - note.size());
}

}  // namespace

const std::string file_before = lines_of("what the file held before the run, line ", 600, true);
const std::string log_before = lines_of("an earlier entry of the log, ", 100, true);

Outcome run_dec2bin(const std::string &input, const Launch &launch, const Signals &signals)
{
	Streams streams(launch, input);
	TextFile alarm_log("");
	std::vector<Fixture> fixtures = signal_fixtures(signals, alarm_log);
	// Started as a shell starts a command in the foreground.  Every signal
	// is held back across fork, so that a signal the runner ignores is not
	// lost before the child has its default action in place.
	sigset_t all, mask;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &mask);
	std::vector<std::string> words = launch.run_under;
	words.emplace_back(words.empty() ? "dec2bin" : DEC2BIN_PATH);
	Child child = start(words.size() == 1 ? DEC2BIN_PATH : words[0].c_str(), words, [&] {
		give_foreground_signals();
		take_launch_state(launch, fixtures);
		streams.hand_over();
	});
	sigprocmask(SIG_SETMASK, &mask, nullptr);
	streams.close_child_ends();

	Sender sender(signals, child.pid(),
		      launch.output == Output::full_pipe ? Asleep::writing_output
							 : Asleep::reading_input);
	Outcome outcome;
	int status = Exchange(streams, child, sender).run(outcome);
	streams.output().collect(outcome.out);
	streams.errors().collect(outcome.err);
	take_status(status, outcome, streams.errors().on_output() ? outcome.out : outcome.err);
	std::istringstream notes(alarm_log.text());
	for (std::string word; notes >> word;) {
		if (word == "fired")
			outcome.alarms_fired++;
		int seconds = 0;
		if (word == "alarm" && notes >> seconds)
			outcome.alarms.push_back(seconds);
	}
	return outcome;
}
