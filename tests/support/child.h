// Descriptors and child processes of the tests, each closed, or killed and
// reaped, when it goes, so that no check that throws leaves one behind.
#ifndef DEC2BIN_TESTS_CHILD_H
#define DEC2BIN_TESTS_CHILD_H

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

// Throws what failed, with the reason errno gives.
[[noreturn]] void fail(const std::string &what);

// A descriptor, closed when this goes.
class Fd {
public:
	explicit Fd(int fd = -1) : fd_(fd) {}
	~Fd() { reset(); }
	Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
	Fd &operator=(Fd &&other) noexcept;
	Fd(const Fd &) = delete;
	Fd &operator=(const Fd &) = delete;

	int get() const { return fd_; }
	explicit operator bool() const { return fd_ >= 0; }
	void reset();

private:
	int fd_;
};

struct Pipe {
	Fd read_end, write_end;
};
// Both ends closed across exec.
Pipe make_pipe();

// A child process, killed and reaped when this goes unless it has been
// reaped already.  Made from what fork returned: -1 is a failed fork.
class Child {
public:
	explicit Child(pid_t pid);
	~Child() { stop(); }
	Child(const Child &) = delete;
	Child &operator=(const Child &) = delete;
	Child(Child &&) = delete;
	Child &operator=(Child &&) = delete;

	pid_t pid() const { return pid_; }
	// Waits for it to end: its wait status.
	int wait();
	// Its wait status if it has ended, else -1; it is not waited for.
	int poll();
	// Kills it, unless it has ended, and reaps it.
	void stop();

private:
	pid_t pid_;
	bool reaped_ = false;
};

// Starts the program at path with its words, argument 0 first, in a child
// that fork_child makes (fork, or forkpty for a terminal), without a core
// file at an abort, once prepare has set it up.
Child start(const char *path, const std::vector<std::string> &words,
	    const std::function<void()> &prepare, const std::function<pid_t()> &fork_child = fork);

// In a child about to start a program: makes fd the descriptor target,
// open across exec, or ends the child.
void use_as(int fd, int target);

#endif
