// Runs the built dec2bin as a child process over real pipes and files.
//
// The child starts as a shell starts a command in the foreground, however
// the test runner itself was started: its standard descriptors are those
// the case asks for, the signals that end a run and SIGHUP have their
// default actions and are not blocked, unless a case asks otherwise.
#ifndef DEC2BIN_TESTS_PROCESS_H
#define DEC2BIN_TESTS_PROCESS_H

#include <chrono>
#include <cstdint>
#include <string>

#include <sys/types.h>

struct Outcome {
	std::string out;
	std::string err;
	int exit_code = -1;  // -1 when the process did not exit by itself
	int signal = 0;      // the signal that ended it, or 0
	// From the (first) signal sent to the end of the process, when one was sent.
	std::chrono::milliseconds after_signal{0};
};

// Where the child's standard input comes from: a pipe that carries the
// input once and then ends, the input over and over until the program
// stops reading, or nothing until a signal has been sent and has had time
// to act, then the input once; no descriptor at all; or a directory, which
// cannot be read.
enum class Stdin : std::uint8_t { once, endless, after_signal, closed, directory };

// Where the child's standard output goes, and standard error with it:
// unless this says otherwise, standard error is a pipe of its own.
enum class Stdout : std::uint8_t {
	pipe,
	dev_full,
	closed,
	// A pipe whose read end is closed, with SIGPIPE ignored, so writes
	// fail with EPIPE.
	gone_reader,
	// A pipe that nobody reads: once it is full, writes block.
	full_pipe,
	// Standard output a pipe, standard error a pipe that is full from the
	// start and that nobody reads: a write to it blocks.
	full_error_pipe,
	// Standard error on the same pipe or new file as standard output, as
	// 2>&1 puts it.
	merged_pipe,
	merged_file,
	// A file opened read-write over file_before (1<>file), and standard
	// error appending to a log that holds log_before (2>>log).  The
	// outcome holds what the two files hold after the run.
	file_and_log,
	// The same, with a file size limit of file_size_limit bytes, which
	// the output passes, and SIGXFSZ ignored: writes past it fail.
	file_and_log_over_limit,
};

extern const std::string file_before;
extern const std::string log_before;
constexpr size_t file_size_limit = 8192;

// When a signal comes: that long after the program's first output; with
// once_asleep, as soon as it sleeps in a read of its input (in a write,
// when its output is a full pipe); with during_start_up, raised in the
// program itself right after libf2c's start-up has opened its files and
// before the program's own code has run, through a library preloaded for
// the test.
constexpr std::chrono::microseconds once_asleep{-1};
constexpr std::chrono::microseconds during_start_up{-2};
struct Signal {
	int number = 0;  // none
	std::chrono::microseconds delay = once_asleep;
	bool ignored_by_parent = false;  // as a shell's background job has SIGINT
	// A second signal, sent right after the first; during_start_up only,
	// so that both are pending when the program lets them in.
	int together_with = 0;
	// The same signal sent once more, shortly after the first.
	bool sent_twice = false;
};

// Feeds input to the program's standard input and collects both output
// streams until the program ends.  A run that takes longer than a few
// seconds is killed, so a hang shows as a signal, not a stalled test.
Outcome run_dec2bin(const std::string &input, Stdout where = Stdout::pipe, Stdin from = Stdin::once,
		    Signal signal = {});

// Whether a program started with the descriptor fd closed, in the same way
// as dec2bin, finds it closed.  A library preloaded into every program
// (LD_PRELOAD, as reprotest preloads libfaketime) may open a file that
// takes it, and so may an emulator's loader (binfmt_misc hands qemu-user
// the program's own file on the lowest free descriptor).
bool stays_closed(int fd);

// What an emulator that runs the programs (qemu-user) writes on standard
// error of its own when a program ends by SIGABRT, as a program started in
// the same way shows: "" where none does.  It is not the program's, and
// run_dec2bin leaves it out of the outcome.
const std::string &emulator_abort_note();

// Whether a program started in the same way as dec2bin, with the signals
// first and second both pending when it lets them in, takes first before
// second, as the kernel hands them over, lowest number first.  An emulator
// may hand them over otherwise.
bool takes_first_of_two(int first, int second);

// "" where libf2c writes each field of a record after the one before, as
// a program built like dec2bin shows; otherwise what is wrong, naming
// libf2c and what it wrote.  Found out once, on first use.
const std::string &libf2c_fault();

// In a child about to start a program: what a shell gives a command in the
// foreground, the ending signals and SIGHUP at their default actions and
// unblocked.
void give_foreground_signals();

// Waits up to patience for the process to sleep in a read of its standard
// input or a write of its standard output, as /proc shows it.
enum class Asleep : std::uint8_t { reading_input, writing_output };
bool wait_asleep(pid_t pid, Asleep in, std::chrono::milliseconds patience);

#endif
