// The child's three standard streams.  Each sets up its descriptors as the
// launch asks and owns them: the child's end, handed over as its
// descriptor, and the test's.  During the run it adds what poll is to
// watch, acts on what poll found, and says whether something of its own is
// due soon, at a moment of the signals; once the child has ended it
// collects what it holds.
#ifndef DEC2BIN_TESTS_STREAMS_H
#define DEC2BIN_TESTS_STREAMS_H

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "child.h"
#include "run.h"
#include "signals.h"
#include "text.h"
#include "timing.h"

// A pipe that starts full is filled with pages of NUL bytes.
constexpr size_t page = 4096;

// Writes pages of NUL bytes on fd for as long as it takes them.
void write_nul_pages(int fd);

// Fills the pipe whose write end is fd until a write would block.
void fill(int fd);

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
	// A file's end stays open here: it shares the child's offset.
	void close_child_end()
	{
		if (kind_ != Input::file)
			child_end_.reset();
	}

	// Of a file, what the next command that reads it gets: the rest from
	// where the program left it.
	void collect(std::string &left) const
	{
		if (kind_ == Input::file)
			while (read_some(child_end_.get(), left)) {
			}
	}

	// Input held for the signals waits until they have had time to act;
	// whether it is still held.
	bool release_when_due(Moment now, const Sender &sender)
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
			end_input();
	}

private:
	void start_feeding()
	{
		feeding_ = true;
		if (input_.empty())
			end_input();
	}
	// The input ends.
	void end_input()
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
			first_output_ = std::chrono::steady_clock::now();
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
	explicit StandardError(ErrorOutput kind) : kind_(kind)
	{
		if (kind == ErrorOutput::log) {
			child_end_ = file_.emplace(log_before).open(O_WRONLY | O_APPEND);
			return;
		}
		if (kind == ErrorOutput::file) {
			child_end_ = file_.emplace("").open(O_WRONLY | O_TRUNC);
			return;
		}
		if (kind == ErrorOutput::with_output)
			return;
		Pipe errors = make_pipe();
		child_end_ = std::move(errors.write_end);
		if (kind == ErrorOutput::pipe) {
			from_child_ = std::move(errors.read_end);
			return;
		}
		fill(child_end_.get());
		filled_ = true;
		unread_ = std::move(errors.read_end);
		if (kind == ErrorOutput::shared_pipe)
			refiller_.emplace(fork_refiller());
	}

	// In the child; with_output, on the same descriptor as output.
	void hand_over(const StandardOutput &output) const
	{
		if (kind_ == ErrorOutput::with_output)
			use_as(output.child_end(), 2);
		else
			use_as(child_end_.get(), 2);
	}
	void close_child_end() { child_end_.reset(); }

	// A drained pipe is read from drain_delay after the last signal on; a
	// shared one gives one page shortly after the first.  Whether such a
	// read is still to come, once the signals have begun.
	bool drain_when_due(Moment now, const Sender &sender, std::string &err)
	{
		std::optional<Moment> first = sender.first(), last = sender.last();
		if (!first || !unread_)
			return false;
		if (kind_ == ErrorOutput::drained_pipe) {
			if (!last || now - *last < drain_delay)
				return true;
			from_child_ = std::move(unread_);
		}
		if (kind_ == ErrorOutput::shared_pipe && !paged_) {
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
	bool on_output() const { return kind_ == ErrorOutput::with_output; }

	// The rest of a pipe that started full, without its NUL bytes, or the
	// file.
	void collect(std::string &err)
	{
		if (refiller_)
			refiller_->kill_and_reap();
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
			write_nul_pages(child_end_.get());
			_exit(0);
		}
		return pid;
	}

	ErrorOutput kind_;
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
	    : errors_(launch.error_output), output_(launch.output), input_(launch.input, input_text)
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

#endif
