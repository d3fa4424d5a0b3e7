// The child's three standard streams.  Each sets up its descriptors as the
// launch asks and owns them: the child's end, handed over as its
// descriptor, and the test's.  During the run it adds what poll is to
// watch, acts on what poll found, and says whether something of its own is
// due soon, at a moment of the signals; once the child has ended it
// collects what it holds.
#ifndef DEC2BIN_TESTS_STREAMS_H
#define DEC2BIN_TESTS_STREAMS_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/types.h>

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
	StandardInput(Input kind, const std::string &input);

	// In the child.
	void hand_over() const;
	// A file's end stays open here: it shares the child's offset.
	void close_child_end();

	// Of a file, what the next command that reads it gets: the rest from
	// where the program left it.
	void collect(std::string &left) const;

	// Input held for the signals waits until they have had time to act;
	// whether it is still held.
	bool release_when_due(Moment now, const Sender &sender);

	void poll_on(std::vector<pollfd> &fds) const;
	void transfer(const pollfd &p);

private:
	void start_feeding();
	// The input ends.
	void end_input();

	Input kind_;
	const std::string &input_;
	std::optional<TextFile> file_;
	Fd child_end_, to_child_;
	bool feeding_ = false, released_ = false;
	size_t written_ = 0;
};

class StandardOutput {
public:
	explicit StandardOutput(Output kind);

	// In the child.  A reader that has gone away fails the writes only
	// where SIGPIPE is ignored.
	void hand_over() const;
	// The child's end, which standard error may share.
	int child_end() const { return child_end_.get(); }
	void close_child_end() { child_end_.reset(); }

	void poll_on(std::vector<pollfd> &fds) const;
	void transfer(const pollfd &p, std::string &out);
	bool reading() const { return static_cast<bool>(from_child_); }
	// Unset until then.  No time stands in for that: under a preloaded
	// libfaketime the clock may be anywhere, and a difference would
	// overflow.
	std::optional<Moment> first_output() const { return first_output_; }

	void collect(std::string &out) const;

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
	explicit StandardError(ErrorOutput kind);

	// In the child; with_output, on the same descriptor as output.
	void hand_over(const StandardOutput &output) const;
	void close_child_end() { child_end_.reset(); }

	// A drained pipe is read from drain_delay after the last signal on; a
	// shared one gives one page shortly after the first.  Whether such a
	// read is still to come, once the signals have begun.
	bool drain_when_due(Moment now, const Sender &sender, std::string &err);

	void poll_on(std::vector<pollfd> &fds) const;
	void transfer(const pollfd &p, std::string &err);
	bool reading() const { return static_cast<bool>(from_child_); }

	// Whether what standard error took went to standard output's pipe or
	// file, as 2>&1 puts it.
	bool on_output() const { return kind_ == ErrorOutput::with_output; }

	// The rest of a pipe that started full, without its NUL bytes, or the
	// file.
	void collect(std::string &err);

private:
	// Another writer of standard error: whenever the pipe has room, it
	// fills it again.
	pid_t fork_refiller();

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
	void hand_over() const;
	// Once the child has started: from here on only the child holds its
	// ends.
	void close_child_ends();

private:
	StandardError errors_;
	StandardOutput output_;
	StandardInput input_;
};

#endif
