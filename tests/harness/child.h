// Descriptors and child processes of the tests, each closed, or killed and
// reaped, when it goes, so that no check that throws leaves one behind; how
// a child is started, and how what it writes is read.
#ifndef DEC2BIN_TESTS_CHILD_H
#define DEC2BIN_TESTS_CHILD_H

#include <chrono>
#include <cstdint>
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
	~Child() { kill_and_reap(); }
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
	void kill_and_reap();

private:
	pid_t pid_;
	bool reaped_ = false;
};

// Starts the program at path with its words, argument 0 first, in a child
// that fork_child makes (fork, or forkpty for a terminal), without a core
// file at an abort, once prepare has set it up.
Child start(const char *path, const std::vector<std::string> &words,
	    const std::function<void()> &prepare, const std::function<pid_t()> &fork_child = fork);

// Opens the file at path, closed across exec, or throws.
Fd open_or_fail(const std::string &path, int flags);

// In a child about to start a program: makes fd the descriptor target,
// open across exec, or ends the child.
void use_as(int fd, int target);

// In a child about to start a program: what a shell gives a command in the
// foreground, every signal at its default action and none blocked.
void give_foreground_signals();

// Reads up to limit bytes of what fd has now, as a child writes it,
// onto text; false at its end or on an error.
bool read_some(int fd, std::string &text, size_t limit = 65536);
// All that fd gives until its end.
std::string read_all(int fd);

// Runs the program at path with its words, with descriptor fd on a pipe;
// returns what it wrote there and sets status to its wait status.
std::string output_of(int fd, int &status, const char *path, const std::vector<std::string> &words);

// Waits up to patience for the process to sleep in a read of its standard
// input or a write of its standard output, as /proc shows it.
enum class Asleep : std::uint8_t { reading_input, writing_output };
bool wait_asleep(pid_t pid, Asleep in, std::chrono::milliseconds patience);
// Whether it sleeps so now.
bool asleep(pid_t pid, Asleep in);

#endif
