#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr auto time_limit = std::chrono::seconds(10);

void fail(const char *what)
{
	throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void make_pipe(int fds[2])
{
	if (pipe2(fds, O_CLOEXEC) != 0)
		fail("pipe2");
}

// In the child: makes fd the descriptor target, open across exec.  Where a
// standard descriptor of the test was closed, fd may be target already.
void use_as(int fd, int target)
{
	if (fd == target)
		fcntl(fd, F_SETFD, 0);
	else
		dup2(fd, target);
}

}  // namespace

Outcome run_dec2bin(const std::string &input, Stdout where, Stdin from)
{
	// The program may stop reading before all input is written.
	static_cast<void>(std::signal(SIGPIPE, SIG_IGN));

	int in[2], out[2], err[2];
	make_pipe(in);
	make_pipe(out);
	make_pipe(err);

	pid_t pid = fork();
	if (pid < 0)
		fail("fork");
	if (pid == 0) {
		use_as(err[1], 2);
		if (where == Stdout::pipe) {
			use_as(out[1], 1);
		} else if (where == Stdout::dev_full) {
			use_as(open("/dev/full", O_WRONLY | O_CLOEXEC), 1);
		} else if (where == Stdout::gone_reader) {
			int gone[2];
			if (pipe2(gone, O_CLOEXEC) != 0)
				_exit(127);
			close(gone[0]);
			use_as(gone[1], 1);
		} else {
			close(1);
		}
		if (from == Stdin::closed)
			close(0);
		else if (from == Stdin::directory)
			use_as(open("/", O_RDONLY | O_CLOEXEC), 0);
		else
			use_as(in[0], 0);
		if (where != Stdout::gone_reader)
			static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
		execl(DEC2BIN_PATH, "dec2bin", static_cast<char *>(nullptr));
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	close(err[1]);
	fcntl(in[1], F_SETFL, O_NONBLOCK);

	Outcome outcome;
	size_t written = 0;
	int to_child = in[1];
	if (input.empty() || (from != Stdin::once && from != Stdin::endless)) {
		close(to_child);
		to_child = -1;
	}
	struct Stream {
		int fd;
		std::string *text;
	} streams[] = {{out[0], &outcome.out}, {err[0], &outcome.err}};
	int open_streams = 2;
	auto deadline = std::chrono::steady_clock::now() + time_limit;
	bool killed = false;

	while (open_streams > 0) {
		std::vector<pollfd> fds;
		for (auto &s : streams)
			if (s.fd >= 0)
				fds.push_back({s.fd, POLLIN, 0});
		if (to_child >= 0)
			fds.push_back({to_child, POLLOUT, 0});

		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0 && !killed) {
			kill(pid, SIGKILL);
			killed = true;
		}
		int timeout_ms = killed ? 1000 : static_cast<int>(left.count());
		if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR)
			fail("poll");

		for (const pollfd &p : fds) {
			if (p.revents == 0)
				continue;
			if (p.fd == to_child) {
				ssize_t n = write(to_child, input.data() + written,
						  input.size() - written);
				if (n > 0)
					written += static_cast<size_t>(n);
				if (from == Stdin::endless && written == input.size())
					written = 0;
				if ((n < 0 && errno != EAGAIN) || written == input.size()) {
					close(to_child);
					to_child = -1;
				}
				continue;
			}
			for (auto &s : streams) {
				if (s.fd != p.fd)
					continue;
				char buffer[65536];
				ssize_t n = read(s.fd, buffer, sizeof buffer);
				if (n > 0) {
					s.text->append(buffer, static_cast<size_t>(n));
				} else if (n == 0 || errno != EINTR) {
					close(s.fd);
					s.fd = -1;
					open_streams--;
				}
			}
		}
	}
	if (to_child >= 0)
		close(to_child);

	int status = 0;
	if (waitpid(pid, &status, 0) != pid)
		fail("waitpid");
	if (WIFEXITED(status))
		outcome.exit_code = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		outcome.signal = WTERMSIG(status);
	return outcome;
}
