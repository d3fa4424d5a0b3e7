#include "child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

void fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + std::strerror(errno));
}

Fd &Fd::operator=(Fd &&other) noexcept
{
	reset();
	std::swap(fd_, other.fd_);
	return *this;
}

void Fd::reset()
{
	if (fd_ >= 0)
		close(fd_);
	fd_ = -1;
}

Pipe make_pipe()
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		fail("pipe2");
	return {Fd(fds[0]), Fd(fds[1])};
}

Child::Child(pid_t pid) : pid_(pid)
{
	if (pid_ < 0)
		fail("fork");
}

int Child::wait()
{
	int status = 0;
	if (waitpid(pid_, &status, 0) != pid_)
		fail("waitpid");
	reaped_ = true;
	return status;
}

int Child::poll()
{
	int status = 0;
	if (reaped_ || waitpid(pid_, &status, WNOHANG) != pid_)
		return -1;
	reaped_ = true;
	return status;
}

void Child::stop()
{
	if (pid_ > 0 && !reaped_) {
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
		reaped_ = true;
	}
}

Child start(const char *path, const std::vector<std::string> &words,
	    const std::function<void()> &prepare, const std::function<pid_t()> &fork_child)
{
	// By index: some releases of cppcheck take a reference to each word,
	// whose data() is written through argv, for one that could be const.
	std::vector<std::string> copies(words);
	std::vector<char *> argv;
	argv.reserve(copies.size() + 1);
	for (size_t i = 0; i < copies.size(); i++)
		argv.push_back(copies[i].data());
	argv.push_back(nullptr);
	pid_t pid = fork_child();
	if (pid == 0) {
		rlimit no_core = {0, 0};
		setrlimit(RLIMIT_CORE, &no_core);
		prepare();
		execv(path, argv.data());
		_exit(127);
	}
	return Child(pid);
}

void use_as(int fd, int target)
{
	if (dup2(fd, target) != target)
		_exit(127);
}
