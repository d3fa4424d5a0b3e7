#include "terminal.h"

#include <chrono>
#include <csignal>
#include <string>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run.h"

Terminal::Terminal(bool in_background, int error_fd, bool hang_up_ignored)
    : child_(start(
	      DEC2BIN_PATH, {"dec2bin"},
	      [in_background, error_fd, hang_up_ignored] {
		      if (error_fd >= 0)
			      use_as(error_fd, 2);
		      prepare(in_background);
		      if (hang_up_ignored)
			      static_cast<void>(std::signal(SIGHUP, SIG_IGN));
	      },
	      [this] { return fork_on_terminal(master_); }))
{}

bool Terminal::wait_for(const std::string &text)
{
	auto deadline = std::chrono::steady_clock::now() + hang_limit;
	while (!screen_.ends_with(text)) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0 || !read_some(static_cast<int>(left.count())))
			return false;
	}
	return true;
}

bool Terminal::type(const std::string &keys)
{
	return write(master_.get(), keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

int Terminal::wait_exit()
{
	auto deadline = std::chrono::steady_clock::now() + hang_limit;
	while (status_ < 0 && std::chrono::steady_clock::now() < deadline) {
		read_some(10);  // keep the terminal drained
		status_ = child_.poll();
	}
	// What the program wrote just before it ended may still be on its
	// way; the terminal reports EIO once all of it is read.
	while (status_ >= 0 && read_some(100)) {
	}
	return status_;
}

pid_t Terminal::fork_on_terminal(Fd &master)
{
	int fd = -1;
	pid_t forked = forkpty(&fd, nullptr, nullptr, nullptr);
	master = Fd(fd);
	return forked;
}

void Terminal::prepare(bool in_background)
{
	// The keys' signals act as in a shell's foreground, however the tests
	// were started.
	give_foreground_signals();
	if (!in_background)
		return;
	// The session leader waits, as a shell does, and passes on the job's
	// exit status.
	pid_t job = fork();
	if (job > 0) {
		int status = 0;
		_exit(waitpid(job, &status, 0) == job && WIFEXITED(status) ? WEXITSTATUS(status)
									   : 127);
	}
	setpgid(0, 0);
	static_cast<void>(std::signal(SIGTTIN, SIG_IGN));
}

bool Terminal::read_some(int timeout_ms)
{
	pollfd p = {master_.get(), POLLIN, 0};
	return poll(&p, 1, timeout_ms) > 0 && ::read_some(master_.get(), screen_);
}
