// dec2bin on a pseudo-terminal, as a person runs it: the screen that it
// shows, the keys typed, and the terminal closed under it.
#ifndef DEC2BIN_TESTS_TERMINAL_H
#define DEC2BIN_TESTS_TERMINAL_H

#include <string>

#include <sys/types.h>

#include "child.h"

class Terminal {
public:
	// In the background, the program runs as a shell's background job
	// would, with SIGTTIN ignored: the terminal answers its read with EIO.
	// With error_fd, standard error goes there instead, as 2>file puts
	// it.  With hang_up_ignored, SIGHUP is ignored, as nohup leaves it.
	explicit Terminal(bool in_background = false, int error_fd = -1,
			  bool hang_up_ignored = false);

	pid_t pid() const { return child_.pid(); }
	const std::string &screen() const { return screen_; }

	// Reads what the program shows until the screen ends with text, for
	// up to the hang limit; whether it does.
	bool wait_for(const std::string &text);

	// Closes the terminal, as a closed window or a dropped line does.
	void hang_up() { master_.reset(); }

	// Types the keys; false where the terminal did not take them all.
	bool type(const std::string &keys);

	// Waits for the program to end; the wait status, or -1 when it did not
	// within the hang limit.
	int wait_exit();

private:
	// Forks a child on a new terminal, whose master end master then holds.
	static pid_t fork_on_terminal(Fd &master);
	// In the child, on the terminal.
	static void prepare(bool in_background);
	// Reads what the program shows within the time; false at EIO, once
	// the program has closed the terminal.  Once the terminal is closed,
	// poll only waits.
	bool read_some(int timeout_ms);

	// The terminal's master end, closed after the child is killed.
	Fd master_;
	Child child_;
	int status_ = -1;
	std::string screen_;
};

#endif
