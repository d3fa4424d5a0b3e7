// How a run ends, on signals or without, as the manual page gives it,
// written from the page and not from the program: the model that the
// tests ask, whether they send real signals, strace delivers them or a
// failure at a chosen system call, or no signal comes.
//
// A run is told by its launch (where standard error goes, what the parent
// ignored or blocked) and by the signals that come, each with where in the
// run it comes.  The model says how the run ends, what its report becomes,
// what the files handed over keep, and whether it waits out the report's
// patience for the alarm.
//
// The page gives the signals' endings and what a user relies on; these are
// the finer rules that the program keeps too, and the model with it:
// - The report's wait uses the alarm: a signal that the parent blocks stays
//   blocked for the whole run, but for SIGALRM once an ending signal has
//   come.
// - The handler of the first signal takes the alarm before anything else:
//   a SIGALRM that comes before that, or that the parent blocked and that
//   was sent before, is dropped.
// - A SIGALRM that comes once the alarm is taken, before the report's
//   write or while it waits, ends the run at once, as the first signal
//   asks, without the report, even where the parent ignores or blocks
//   SIGALRM.  It is not a second signal, which before the write leaves the
//   report to be written.
// - A signal that comes while the program is loaded, before it holds the
//   ending signals back, has its default action.
#ifndef DEC2BIN_TESTS_ENDING_RULES_H
#define DEC2BIN_TESTS_ENDING_RULES_H

#include <chrono>
#include <csignal>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "run.h"

// How long a signal's report waits for standard error to take it, at most,
// before the run ends without it.
constexpr std::chrono::milliseconds report_patience{1000};

// The signals that end a run with a report: each one's report on standard
// error, and whether the run then aborts (ended by SIGABRT) rather than
// exits with 1.  The program's own table of them is its EndingSignal.
struct ReportedSignal {
	int number = 0;
	bool aborts = false;
	const char *name = "";  // for the names of test cases
	std::string report;
};

inline const ReportedSignal reported_signals[] = {
	{SIGINT, false, "Interrupt", "Interrupt\n"},
	{SIGTERM, false, "Termination", "Killed\n"},
	{SIGQUIT, true, "Quit", "Quit signal\n"},
	{SIGTRAP, true, "TraceTrap", "Trace trap\n"},
	{SIGABRT, true, "Abort", "IOT Trap\n"},
	{SIGFPE, true, "FloatingPoint", "Floating Exception\n"},
};

inline std::ostream &operator<<(std::ostream &os, const ReportedSignal &ending)
{
	return os << ending.name;
}

// The reported signal of that number; throws for any other.
const ReportedSignal &reported_signal(int number);
bool is_reported_signal(int number);

// Where in a run a signal comes, in the order of the run.
enum class Comes : std::uint8_t {
	// While the program is loaded, before it holds the ending signals back.
	while_loaded,
	// From then on, in the start-up (held back until the program's
	// handlers take it) or in the dialogue, until a signal acts.
	in_dialogue,
	// In the handler of the signal that acts, before it takes the alarm
	// for the report's wait.
	before_alarm,
	// After that, before the report's write is made.
	before_report,
	// As the report's write is made, and while it waits for standard
	// error, where that cannot take it at once.
	at_report,
	// Once the write is over, as the run ends.
	after_report,
	// As the run ends by itself, too late to change how.
	at_the_end,
};

struct Arrival {
	int signal = 0;
	Comes comes = Comes::in_dialogue;
};

// What the manual page says of a run that the signals meet.
struct Ending {
	// Whether a signal acts; where none does, the run goes on as it would
	// without them.
	bool acts = false;
	int exit_code = 0;   // -1 where the run is ended by a signal
	int end_signal = 0;  // that signal, or 0
	// Whether the program's handler takes the signal that acts, rather
	// than the signal's default action.
	bool handled = false;
	// The arrival that decides when the run ends: the one that acts, or a
	// later one that cuts its report short; -1 where none acts.
	int decided_by = -1;
	// What standard error gains by the report: nothing where it is not
	// written or not taken.
	std::string report;
	// Another writer of standard error may take the report's room: then
	// standard error gains report or nothing.
	bool report_may_be_lost = false;
	// Whether the run waits out the report's patience: the alarm ends it.
	bool waits_for_alarm = false;
	// Whether it waits for standard error's reader to take the report;
	// whether it may wait for the alarm, where another writer may take
	// the reader's room first.
	bool waits_for_reader = false;
	bool may_wait_for_alarm = false;
	// Of the arrivals, the SIGALRMs that reach the program's handler: those
	// that act, and those that come after the report, which may come in
	// as the run ends.
	size_t alarms_acting = 0;
	size_t alarms_after_report = 0;
};

Ending ending_of(const Launch &launch, const std::vector<Arrival> &arrivals);

// The alarms that a run takes, in seconds: one, of the report's patience,
// where the program's handler takes a signal; none where it does not.
std::vector<int> alarms_taken(bool handled);

// Where the machine holds the program for the report's patience between
// its handler taking the alarm and the report's write, the alarm fires
// first: the report waits "at most a second", and the run ends as the
// signal asks, without it.  The ending of such a run, which only a run
// that the alarm watch or the trace shows so held may end with.
Ending held_past_patience(Ending ending);
// Whether the machine held the run for the report's patience, as the alarm
// watch notes it: a SIGALRM reached the program once it had waited for a
// CPU for more than half the patience since it took the alarm.  A program
// that is slow by itself waits for no CPU.  Where the SIGALRM came before
// the report's write began, the run ends as held_past_patience says;
// after, the report was written or waited for, and the alarm may have
// ended the wait, or fired as the run ends.
bool held_by_machine(const Outcome &run);

// What a file that the launch hands over, which held what it held before
// the run, holds once the program has written what on it: it only gains
// the program's own lines.  For the streams that are not files, what was
// written.
std::string output_kept(Output output, const std::string &held, const std::string &written);
std::string error_output_kept(ErrorOutput error_output, const std::string &held,
			      const std::string &written);

// How a run ends that no signal meets.  The dialogue stops where a number
// is accepted, where the input ends, or where it cannot be read, for a
// reason that is "" where the program cannot learn it.  A write of
// standard output may fail: in a line, which ends the run there; at the
// flush of what the buffer still holds as the run ends; or at the close.
// The run then reports the first failure's reason.  The diagnostic's own
// write may fail too, and the diagnostic is then lost.
enum class Reached : std::uint8_t { accepted, end_of_input, failed_read };
enum class WriteFails : std::uint8_t { nowhere, in_a_line, at_the_flush, at_the_close };

struct DialogueEnd {
	Reached reached = Reached::accepted;
	std::string read_reason;
	WriteFails write_fails = WriteFails::nowhere;
	std::string write_reason;  // the first failure's, "" where not known
	bool diagnostic_lost = false;
};

// The status of such a run, and what it writes on standard error.
struct Finish {
	int exit_code = 0;
	std::string err;
};
Finish finish_of(const DialogueEnd &end);

// What a standard input that is a file keeps for the next command that
// reads it, once a run that no signal ends has stopped: what follows the
// lines that its dialogue read.  Its buffer may have read further, and the
// program gives that back.  The dialogue reads a line for each prompt in
// what it had given standard output, written or not, but for the last one
// where the read of its answer failed, and all the input where it ended.
std::string input_kept(const std::string &input, const DialogueEnd &end, const std::string &given);
// Where a signal ends the run, nothing is given back: the file keeps what
// follows all that the program's reads took.
std::string input_kept_at_signal(const std::string &input, size_t taken);

// How a run ends whose terminal is closed while it waits for an answer:
// its read fails, and SIGHUP is sent, in the kernel's order.  The read
// error comes first and the run ends with its line and status 1; or SIGHUP
// does, before anything is written; or SIGHUP comes after the read error's
// line is written, before the run has ended.  What standard error gains
// in each.
struct HangUp {
	int exit_code = 0;   // -1 where SIGHUP ends the run
	int end_signal = 0;  // SIGHUP, or 0
	std::string err;
};
std::vector<HangUp> hang_up_endings();

#endif
