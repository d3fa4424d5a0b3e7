#include "child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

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

}  // namespace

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

void Child::kill_and_reap()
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
	// execv takes its words as char *: they point into copies of the
	// words, taken by index, since cppcheck 2.10 takes a reference to a
	// word whose data() is handed on for one that could be const.
	std::vector<std::string> copies(words);
	if (!standard_descriptors_open)
		fail("open /dev/null");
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

Fd open_or_fail(const std::string &path, int flags)
{
	int fd = open(path.c_str(), flags | O_CLOEXEC);
	if (fd < 0)
		fail("open " + path);
	return Fd(fd);
}

void use_as(int fd, int target)
{
	if (dup2(fd, target) != target)
		_exit(127);
}

bool read_some(int fd, std::string &text, size_t limit)
{
	char buffer[65536];
	ssize_t n = read(fd, buffer, std::min(limit, sizeof buffer));
	if (n > 0)
		text.append(buffer, static_cast<size_t>(n));
	return n > 0 || (n < 0 && errno == EINTR);
}

std::string read_all(int fd)
{
	std::string text;
	while (read_some(fd, text)) {
	}
	return text;
}

// Runs the program at path with its words, with descriptor fd on a pipe;
// returns what it wrote there and sets status to its wait status.
std::string output_of(int fd, int &status, const char *path, const std::vector<std::string> &words)
{
	Pipe out = make_pipe();
	Child child = start(path, words, [&] { use_as(out.write_end.get(), fd); });
	out.write_end.reset();
	std::string written = read_all(out.read_end.get());
	status = child.wait();
	return written;
}

void give_foreground_signals()
{
	for (int number = 1; number < NSIG; number++)
		if (number != SIGKILL && number != SIGSTOP)
			static_cast<void>(std::signal(number, SIG_DFL));
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool wait_asleep(pid_t pid, Asleep in, std::chrono::milliseconds patience)
{
	auto deadline = std::chrono::steady_clock::now() + patience;
	while (!asleep(pid, in)) {
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		usleep(1000);
	}
	return true;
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
