// Runs that signals meet, in the terms of a test's table, turned into the
// model's: the launch and the signals as a row names them, and the case
// that the ending rules make of them, with the status, the report, what
// the files handed over keep, and whether the run waits for the alarm.
#ifndef DEC2BIN_TESTS_SIGNAL_RUNS_H
#define DEC2BIN_TESTS_SIGNAL_RUNS_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ending_rules.h"
#include "run.h"

// Which signal sent by the test decides when the run ends, if any.
enum class Sent : std::uint8_t { none, first, second };

// A row of the dialogue's table: what goes in, and what must come out.
struct Case {
	std::string name;
	std::string input;
	// What the program writes on standard output; once the model has
	// been asked, what standard output holds at the end.
	std::string out;
	// Where no signal meets the run, how its dialogue stops, from which
	// the model says the rest.
	DialogueEnd dialogue_end = {};
	std::string err;
	// Where standard input is a file, what the next command that reads it
	// gets, once the model has been asked.
	std::string input_kept;
	int exit_code = 0;   // -1 when the run is ended by a signal
	int end_signal = 0;  // that signal, or 0
	Launch launch = {};
	Signals signals = {};
	// The report may be lost, when another writer takes standard error's
	// room: then standard error holds err or nothing.
	bool report_may_be_lost = false;
	// Where a signal acts and the program's handler takes it, the alarm
	// its report takes, and whether the run waits for the alarm to fire.
	// It may wait, where another writer may take standard error's room.
	bool handled = false;
	bool waits_for_alarm = false, may_wait_for_alarm = false;
	// The SIGALRMs that the test sends and that reach the handler, which
	// the alarm watch notes as it notes the alarm's own.
	int own_alarms = 0;
	// The signal sent by the test that decides when the run ends, and how
	// soon after it the run may end, at the earliest.
	Sent timed_from = Sent::none;
	std::chrono::milliseconds not_before{0};
	// The case where the machine held the run past the report's patience
	// before its write (held_past_patience), and, where a second signal is
	// sent during the wait, the case where it reached the handler before
	// the write began, and so came together with the first.
	std::shared_ptr<const Case> held, second_early;
};

inline std::ostream &operator<<(std::ostream &os, const Case &c)
{
	return os << c.name;
}

// How long after the first a signal that the test sends again comes.
constexpr std::chrono::milliseconds sent_again{300};

// A run that signals meet, as a row of named fields: the launch, the
// signals, and where the second comes.  The model of the ending rules
// (ending_rules.h) says the rest: the status, the report, what the files
// handed over keep, and whether the run waits for the report's alarm.
struct SignalRun {
	std::string name;
	std::string input = "13\n";
	Launch launch = {.input = Input::after_signal};
	Signals signals = {.when = When::once_asleep};
	// Where the second signal comes, if there is one: as the test sends
	// it a while after the first, while the report waits; as the handler
	// of the first lets signals in, or pending with the first during the
	// start-up, before the report.
	Comes second_comes = Comes::at_report;
	// With a file and a log handed over, which keep every byte.
	bool into_file_and_log = false;
};

// The case of the run, as the model says it ends.
Case case_of(SignalRun r);

// Whether no signal meets the run of the case.
bool unsignalled(const Case &c);

// The case of a run that no signal meets, with what the model says of its
// dialogue's end: its status, its standard error, and what the files handed over
// keep, standard input's too; 2>&1 puts standard error after standard
// output's lines.
Case case_without_signals(Case c);

// A run that each signal that ends a run meets in turn, as the first.
struct Situation {
	SignalRun run;
	// The signal is also ignored, or blocked, by the parent.
	bool parent_ignores = false, parent_blocks = false;
	// The same signal again, sent_again after the first.
	bool sent_twice = false;
	int except = 0;  // a signal that the situation leaves out
};

// The cases of the situation, one for each ending signal as the first.
std::vector<Case> cases_of(const Situation &s);

#endif
