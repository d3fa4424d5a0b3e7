// Runs the built dec2bin as a child process over real pipes and files.
//
// The child starts as a shell starts a command in the foreground, however
// the test runner itself was started: its standard descriptors are those
// the launch asks for, and every signal has its default action and is not
// blocked, unless the launch asks otherwise.
#ifndef DEC2BIN_TESTS_RUN_H
#define DEC2BIN_TESTS_RUN_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

// Where standard input comes from: a pipe that carries the input once and
// then ends, the input over and over until the program stops reading, or
// nothing until the signals have been sent and have had time to act, then
// the input once; a pipe in non-blocking mode that holds nothing and stays
// open until the program ends; no descriptor at all; a directory, which
// cannot be read; or a file that holds the input (<file).
enum class Input : std::uint8_t {
	once,
	endless,
	after_signal,
	empty_nonblocking,
	closed,
	directory,
	file,
};

// Where standard output goes.
enum class Output : std::uint8_t {
	pipe,
	dev_full,
	closed,
	// A pipe whose read end is closed, with SIGPIPE ignored, so writes
	// fail with EPIPE.
	gone_reader,
	// A pipe that nobody reads: once it is full, writes block.
	full_pipe,
	// A file opened read-write over file_before (1<>file).
	file,
	// A new, empty file (>file).
	new_file,
	// Appending to a log that holds log_before (>>log).
	log,
};

// Where standard error goes.  The pipes that start full hold only NUL
// bytes, which the outcome leaves out.
enum class ErrorOutput : std::uint8_t {
	pipe,
	// Full from the start, and nobody reads it.
	full_pipe,
	// Full from the start, and read from drain_delay after the last
	// signal on.
	drained_pipe,
	// Full from the start, and shared with another writer that fills it
	// again as soon as it has room; one page is read from it shortly
	// after the first signal, and no more, as a pager that stalls.
	shared_pipe,
	// On the same pipe or file as standard output, as 2>&1 puts it.
	with_output,
	// Appending to a log that holds log_before (2>>log).
	log,
	// A new, empty file (2>file).
	file,
};

// How long anything of a test waits, for a run, a screen or a probe,
// before it is taken for a hang (tests/CMakeLists.txt says how it is set).
constexpr std::chrono::seconds hang_limit{DEC2BIN_TEST_HANG_LIMIT_S};
// Whether the tests were cross-built: they then run under an emulator
// (qemu-user), unless the build is for i386, which runs natively.
constexpr bool cross_built = DEC2BIN_TEST_CROSS_BUILT != 0;
// Whether the program was built with the sanitizers, whose run-time
// starts every run slowly.
constexpr bool sanitized = DEC2BIN_TEST_SANITIZED != 0;

extern const std::string file_before;
extern const std::string log_before;
// What the file that the launch hands over as standard output, or as
// standard error, holds before the run: "" where it hands over no file
// that holds something.
const std::string &held_before(Output output);
const std::string &held_before(ErrorOutput error_output);
constexpr size_t file_size_limit = 8192;
constexpr std::chrono::milliseconds drain_delay{300};

// How the program is started: its standard streams, and what its parent
// leaves it.
struct Launch {
	Input input = Input::once;
	Output output = Output::pipe;
	ErrorOutput error_output = ErrorOutput::pipe;
	// A file size limit of file_size_limit bytes, with SIGXFSZ ignored,
	// so that writes past it fail.
	bool size_limited = false;
	std::vector<int> blocked;  // signals the parent blocks
	// Of those, the signals already pending as the program is started:
	// the child sends them to itself just before it starts it.
	std::vector<int> pending;
	std::vector<int> ignored;  // signals the parent ignores
	// Libraries preloaded into the program (LD_PRELOAD).
	std::vector<std::string> preloaded;
	// A program that runs dec2bin, such as a tracer, and its words: the
	// path of dec2bin follows them.
	std::vector<std::string> run_under;
	// The program started as dec2bin: the built one, or the reference
	// that the tests hold it against.
	std::string program = DEC2BIN_PATH;
};

// When the signals come: never; that long after the program's first
// output; as soon as the program sleeps in a read of its input (in a write,
// when its output is a full pipe); or raised by the program itself in the
// middle of its start-up, right after libf2c has opened its files and
// before the program's own code has run, through a library preloaded for
// the test.
enum class When : std::uint8_t { never, after_output, once_asleep, during_start_up };

struct Signals {
	When when = When::never;
	int first = 0;
	std::chrono::microseconds after_output{0};  // for When::after_output
	// A second signal, or 0: sent the time between after the first, or,
	// during the start-up, right after it, so that both are pending when
	// the program lets them in.
	int second = 0;
	std::chrono::milliseconds between{50};
	// Instead, the second raised by the program itself at the moment its
	// handler of the first lets signals in, before its report is written,
	// through a library preloaded for the test.
	bool second_as_let_in = false;
};

struct Outcome {
	std::string out;
	std::string err;
	int exit_code = -1;  // -1 when the process did not exit by itself
	int signal = 0;      // the signal that ended it, or 0
	// From each signal sent to the end of the process, when it was sent.
	std::chrono::milliseconds after_first{0};
	std::chrono::milliseconds after_second{0};
	// Where the test sends or raises signals, what a library preloaded
	// into the program notes: the alarms it takes, in seconds, and how
	// many SIGALRMs reach its handler.
	std::vector<int> alarms;
	int alarms_fired = 0;
	// How long the program had waited for a CPU between the alarm taken
	// and the first SIGALRM that reached it, and whether that one came
	// before the report's write began, or where none began; and how many
	// other signals reached it before the write.
	std::chrono::nanoseconds cpu_wait_before_alarm{0};
	bool alarm_before_report = false;
	int entered_before_report = 0;
	// Where standard input is a file, what the next command that reads it
	// gets.
	std::string input_left;
};

// Feeds input to the program's standard input and collects both output
// streams until the program ends.  A run that takes longer than the hang
// limit is killed, with its process group, so a hang shows as a signal, not a
// stalled test.
Outcome run_dec2bin(const std::string &input, const Launch &launch = {},
		    const Signals &signals = {});

// What an emulator that runs the programs (qemu-user) writes on standard
// error of its own when a program ends by SIGABRT: "" where none does.  It
// is not the program's, and run_dec2bin leaves it out of the outcome.
// Found out once, on first use, by a program started as dec2bin is.
const std::string &emulator_abort_note();

#endif
