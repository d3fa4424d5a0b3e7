#include "streams.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

void write_nul_pages(int fd)
{
	const std::string filler(page, '\0');
	while (write(fd, filler.data(), filler.size()) > 0) {
	}
}

// The pipe is made small first, so that this is quick.
void fill(int fd)
{
	fcntl(fd, F_SETPIPE_SZ, page);
	int flags = fcntl(fd, F_GETFL);
	fcntl(fd, F_SETFL, flags | O_NONBLOCK);
	write_nul_pages(fd);
	if (errno != EAGAIN)
		fail("filling a pipe");
	fcntl(fd, F_SETFL, flags);
}

StandardInput::StandardInput(Input kind, const std::string &input) : kind_(kind), input_(input)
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

void StandardInput::hand_over() const
{
	if (child_end_)
		use_as(child_end_.get(), 0);
	else
		close(0);
}

void StandardInput::close_child_end()
{
	if (kind_ != Input::file)
		child_end_.reset();
}

void StandardInput::collect(std::string &left) const
{
	if (kind_ == Input::file)
		while (read_some(child_end_.get(), left)) {
		}
}

bool StandardInput::release_when_due(Moment now, const Sender &sender)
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

void StandardInput::poll_on(std::vector<pollfd> &fds) const
{
	if (feeding_)
		fds.push_back({to_child_.get(), POLLOUT, 0});
}

void StandardInput::transfer(const pollfd &p)
{
	if (!feeding_ || p.fd != to_child_.get())
		return;
	ssize_t n = write(to_child_.get(), input_.data() + written_, input_.size() - written_);
	if (n > 0)
		written_ += static_cast<size_t>(n);
	if (kind_ == Input::endless && written_ == input_.size())
		written_ = 0;
	if ((n < 0 && errno != EAGAIN) || written_ == input_.size())
		end_input();
}

void StandardInput::start_feeding()
{
	feeding_ = true;
	if (input_.empty())
		end_input();
}

void StandardInput::end_input()
{
	feeding_ = false;
	to_child_.reset();
}

StandardOutput::StandardOutput(Output kind) : kind_(kind)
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
	case Output::log:
		child_end_ = file_.emplace(held_before(kind))
				     .open(kind == Output::file ? O_RDWR : O_WRONLY | O_APPEND);
		break;
	case Output::new_file:
		child_end_ = file_.emplace("").open(O_WRONLY | O_TRUNC);
		break;
	case Output::closed:
		break;
	}
}

void StandardOutput::hand_over() const
{
	if (kind_ == Output::gone_reader)
		static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
	if (child_end_)
		use_as(child_end_.get(), 1);
	else
		close(1);
}

void StandardOutput::poll_on(std::vector<pollfd> &fds) const
{
	if (from_child_)
		fds.push_back({from_child_.get(), POLLIN, 0});
}

void StandardOutput::transfer(const pollfd &p, std::string &out)
{
	if (!from_child_ || p.fd != from_child_.get())
		return;
	size_t before = out.size();
	if (!read_some(from_child_.get(), out))
		from_child_.reset();
	if (out.size() > before && !first_output_)
		first_output_ = std::chrono::steady_clock::now();
}

void StandardOutput::collect(std::string &out) const
{
	if (file_)
		out = file_->text();
}

StandardError::StandardError(ErrorOutput kind) : kind_(kind)
{
	if (kind == ErrorOutput::log) {
		child_end_ = file_.emplace(held_before(kind)).open(O_WRONLY | O_APPEND);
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

void StandardError::hand_over(const StandardOutput &output) const
{
	if (kind_ == ErrorOutput::with_output)
		use_as(output.child_end(), 2);
	else
		use_as(child_end_.get(), 2);
}

bool StandardError::drain_when_due(Moment now, const Sender &sender, std::string &err)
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

void StandardError::poll_on(std::vector<pollfd> &fds) const
{
	if (from_child_)
		fds.push_back({from_child_.get(), POLLIN, 0});
}

void StandardError::transfer(const pollfd &p, std::string &err)
{
	if (from_child_ && p.fd == from_child_.get() && !read_some(from_child_.get(), err))
		from_child_.reset();
}

void StandardError::collect(std::string &err)
{
	if (refiller_)
		refiller_->kill_and_reap();
	if (unread_)
		while (read_some(unread_.get(), err)) {
		}
	if (filled_)
		std::erase(err, '\0');
	if (file_)
		err = file_->text();
}

pid_t StandardError::fork_refiller()
{
	pid_t pid = fork();
	if (pid == 0) {
		unread_.reset();
		write_nul_pages(child_end_.get());
		_exit(0);
	}
	return pid;
}

void Streams::hand_over() const
{
	errors_.hand_over(output_);
	output_.hand_over();
	input_.hand_over();
}

void Streams::close_child_ends()
{
	errors_.close_child_end();
	output_.close_child_end();
	input_.close_child_end();
}
