// Every system call of a run in turn, by strace's fault injection: an
// ending signal delivered at each call of a run; for each, a second signal
// at each call that its handler makes; each read of standard input and
// each write of standard output and standard error failing.  Each outcome
// is held to the manual page's rules of the endings (ending_rules.h): the
// status, standard error exactly, every byte that the files handed over
// held and were given kept, and whether the run waits for the alarm, from
// the SIGALRMs that the trace shows delivered.  No clock judges a run: a
// SIGALRM that the trial did not send is the alarm's, and the harness's
// time limit only catches a hang.  The text of a system call is read only
// to place a signal: where the program holds the ending signals back, and
// where its handler takes the alarm and writes the report.
//
// A machine that holds the run for the report's patience between the
// alarm and the report's write makes the alarm fire first.  A SIGALRM that
// the trace shows with no call of the program's own since the alarm was
// taken tells such a run, which the model's held_past_patience judges.
//
// The calls are those of a first traced run of the same launch, so the
// sweep follows the code as it changes.  The stream states are paired, not
// multiplied: three launches in which each state of each stream meets each
// signal at each call of the program's own, rather than all eighteen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ending_rules.h"
#include "lines.h"
#include "probes.h"
#include "run.h"
#include "skip_where_libf2c_faulty.h"
#include "text.h"
#include "trace.h"
#include "workers.h"

namespace {

struct StreamStates {
	Input input;
	Output output;
	ErrorOutput error_output;
	const char *words;
};

const StreamStates pipes_and_file = {Input::once, Output::pipe, ErrorOutput::file,
				     "standard input a pipe, standard output a pipe, standard "
				     "error a file (2>file)"};

const StreamStates files_and_log = {Input::file, Output::file, ErrorOutput::log,
				    "standard input a file (<file), standard output a file "
				    "opened read-write (1<>file), standard error a log (2>>log)"};

const StreamStates log_and_full_pipe = {Input::once, Output::log, ErrorOutput::full_pipe,
					"standard input a pipe, standard output a log (>>log), "
					"standard error a full pipe that nobody reads"};

const StreamStates *const stream_states[] = {&pipes_and_file, &files_and_log, &log_and_full_pipe};

// The answer, and a line after it that a file keeps for the next reader.
const std::string answer = "13\n7\n";

// Sixty answers rejected, then the end of the input: standard output takes
// more than one write, and standard error takes the diagnostic.
const std::string rejected_to_the_end = lines_of("x\n", 60);

// A run where no signal acts: its input, what it writes on standard
// output, and where its dialogue stops, from which the model says the rest.
struct UnsignalledRun {
	std::string input, out;
	Reached reached = Reached::accepted;
};

const UnsignalledRun answered = {answer, prompt + report_13, Reached::accepted};

// What a run must do, from the manual page.
struct Expected {
	int exit_code = 0;  // -1 where a signal ends the run
	int end_signal = 0;
	std::string out;                // what the program writes on standard output
	std::vector<std::string> errs;  // what it writes on standard error: one of these
	// Where the program's handler takes a signal, whether the run waits
	// for the alarm.  The SIGALRMs that reach the program are the alarm's,
	// where it fires, and the trial's own: one that acts, and one sent
	// after the report, which may come in as the run ends, as where a
	// sanitizer's run-time makes calls of its own.
	bool handled = false;
	bool waits_for_alarm = false;
	size_t own_alarms_least = 0, own_alarms_most = 0;
	// Where standard input is a file, what the next command that reads it
	// gets.
	std::string input_kept;
	// Of the trial's own SIGALRMs, those that come before the report's
	// write; and what the run must do where the trace shows another
	// before it: held past the report's patience (held_past_patience).
	size_t own_alarms_before_report = 0;
	std::shared_ptr<const Expected> held;
};

// A run to try.
struct Trial {
	std::string input;
	const StreamStates *states = nullptr;
	std::vector<std::string> injections;  // strace's words after -e
	Expected expected;
	// Where a trial sends one signal, the call that strace counts to, by its
	// name, and the signal: the run is judged by where that call stands in
	// its own trace (expected_in), not in the first traced run's.
	std::optional<Call> sent_at;
	int signal = 0;
};

struct Traced {
	Outcome outcome;
	Trace trace;
};

// The ending signals as strace names them in the hold.
const std::string held = "INT QUIT TRAP ABRT FPE TERM";

// The failures that a call is made to meet, by strace's name and the
// system's number.
struct Failure {
	const char *name;
	int number;
};

const Failure write_failures[] = {
	{"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EPIPE", EPIPE}, {"EAGAIN", EAGAIN}};

const Failure read_failures[] = {{"EIO", EIO}, {"EAGAIN", EAGAIN}};

// The SIGALRMs that the trace shows delivered before the report's write
// began, its first write on standard error, or in all where it has none,
// and those after it.  Of them, one after the alarm's call counts only
// where the program made no call between but those of its handler, which
// wait for nothing: the machine held the run there, not a call of its own.
struct AlarmsHeld {
	size_t before_report = 0, after_report = 0;
};

// Defined after the tests.
Expected expected_of(const UnsignalledRun &d, const DialogueEnd &end, const std::string &input,
		     const std::string &given);
Expected expected_of(const UnsignalledRun &d);
Expected expected_of(const UnsignalledRun &d, const StreamStates &states,
		     const std::vector<Arrival> &arrivals, const std::string &out, size_t taken);
Launch traced_launch(const StreamStates &states, const std::string &trace,
		     const std::vector<std::string> &injections);
Traced traced_run(const std::string &input, const StreamStates &states,
		  const std::vector<std::string> &injections = {});
std::string command_of(const Trial &t);
size_t hold_in(const std::vector<Call> &calls);
Expected expected_at(const StreamStates &states, int signal, const std::vector<Call> &calls,
		     size_t k);
Expected expected_in(const Trial &t, const Trace &trace);
std::string status_of(const Outcome &run);
AlarmsHeld alarms_held(const Trace &trace);
std::string wrong_in(const Trial &t, const Outcome &run, const Trace &trace);
std::vector<std::string> failures_of(const std::vector<Trial> &trials);
void expect_no_failures(const std::vector<Trial> &trials);
std::vector<Call> normal_calls(const UnsignalledRun &d, const StreamStates &states);

class Sweep : public SkippedWhereLibf2cIsFaulty<> {
protected:
	void SetUp() override
	{
		SkippedWhereLibf2cIsFaulty::SetUp();
		if (IsSkipped())
			return;
#ifdef DEC2BIN_COVERAGE_BUILD
		GTEST_SKIP()
			<< "a coverage build writes its counts as each run ends, with calls of "
			   "its own and under a lock of each count file, which runs side by "
			   "side wait for";
#endif
		if (strace_path().empty())
			GTEST_SKIP() << "the build found no strace, and the sweep is made with it";
		static const bool traces = strace_sees_own_calls();
		if (!traces)
			GTEST_SKIP() << "strace does not see dec2bin's own system calls here: an "
					"emulator runs it, or tracing is refused";
	}
};

TEST_F(Sweep, FirstSignalAtEachCall)
{
	std::vector<Trial> trials;
	for (const StreamStates *states : stream_states) {
		std::vector<Call> calls = normal_calls(answered, *states);
		size_t hold = hold_in(calls);
		// From 1: the exec, which strace starts the program with, is not
		// tampered with.  Before the hold none of the program's own code
		// has run, and the streams cannot matter: the loader's calls, many
		// more under the sanitizers, are tried in the first launch alone.
		size_t from = states == stream_states[0] ? 1 : hold;
		for (size_t k = from; k < calls.size(); k++)
			for (const ReportedSignal &ending : reported_signals)
				trials.push_back(
					{.input = answer,
					 .states = states,
					 .injections = {signal_at(calls[k], ending.number)},
					 .expected = expected_at(*states, ending.number, calls, k),
					 .sent_at = calls[k],
					 .signal = ending.number});
	}
	expect_no_failures(trials);
}

// The second signal of each kind, and SIGALRM, at each call that the
// handler of the first makes, the first delivered as the program reads
// its answer.
TEST_F(Sweep, SecondSignalAtEachCallOfTheHandler)
{
	std::vector<int> seconds;
	for (const ReportedSignal &ending : reported_signals)
		seconds.push_back(ending.number);
	seconds.push_back(SIGALRM);

	std::vector<Trial> trials;
	for (const StreamStates *states : stream_states) {
		std::vector<Call> calls = normal_calls(answered, *states);
		auto read = std::ranges::find_if(calls, [](const Call &call) {
			return call.name == "read" && call.fd == 0;
		});
		ASSERT_NE(read, calls.end()) << "no read of standard input";
		// The first signal comes at that read, which is made.
		const size_t taken_by_read = input_offset(calls, read - calls.begin() + 1);
		for (const ReportedSignal &first : reported_signals) {
			std::string first_at = signal_at(*read, first.number);
			std::vector<Call> handled =
				traced_run(answer, *states, {first_at}).trace.calls;
			auto entered = std::ranges::find_if(handled, [&](const Call &call) {
				return call.after_signal == signal_name(first.number);
			});
			ASSERT_NE(entered, handled.end())
				<< first_at << ": the handler made no call";
			std::vector<Call> handler(entered, handled.end());
			// strace takes one injection a name: a call of the first's
			// name, which only a coverage build's count files make in
			// the handler, cannot take the second.
			std::erase_if(handler, [&](const Call &c) { return c.name == read->name; });
			auto alarm_taken = std::ranges::find_if(handler, [](const Call &c) {
				return c.line.starts_with("rt_sigaction(SIGALRM, {sa_handler=0x");
			});
			auto report_write = std::ranges::find_if(handler, [](const Call &c) {
				return c.name == "write" && c.fd == 2;
			});
			ASSERT_NE(alarm_taken, handler.end()) << first_at << ": no alarm taken";
			ASSERT_NE(report_write, handler.end()) << first_at << ": no report written";
			size_t taken = static_cast<size_t>(alarm_taken - handler.begin());
			size_t written = static_cast<size_t>(report_write - handler.begin());
			// Where a call of the handler stands.  A signal sent as a call
			// starts reaches a traced program as the call ends, so one
			// sent as the alarm's handler is put in place comes after it.
			auto place = [&](size_t h) {
				if (h < taken)
					return Comes::before_alarm;
				if (h < written)
					return Comes::before_report;
				return h == written ? Comes::at_report : Comes::after_report;
			};
			for (size_t h = 0; h < handler.size(); h++)
				for (int second : seconds) {
					std::vector<Arrival> arrivals = {
						{first.number, Comes::in_dialogue},
						{second, place(h)}};
					trials.push_back(
						{.input = answer,
						 .states = states,
						 .injections = {first_at,
								signal_at(handler[h], second)},
						 .expected =
							 expected_of(answered, *states, arrivals,
								     "", taken_by_read)});
				}
		}
	}
	expect_no_failures(trials);
}

TEST_F(Sweep, FailureAtEachReadAndWrite)
{
	const UnsignalledRun runs[] = {
		answered,
		{rejected_to_the_end, lines_of(prompt + rejected, 60) + prompt,
		 Reached::end_of_input},
	};
	// A standard error that nobody reads holds a diagnostic for as long as
	// nobody does, as for any program: not tried here.
	const StreamStates *const readable_errors[] = {&pipes_and_file, &files_and_log};

	std::vector<Trial> trials;
	for (const UnsignalledRun &d : runs)
		for (const StreamStates *states : readable_errors) {
			std::vector<Call> calls = normal_calls(d, *states);
			int reads = 0;
			size_t last_output = 0;
			for (size_t k = 0; k < calls.size(); k++)
				if (writes_stream(calls, k, 1))
					last_output = k;
			for (size_t k = 0; k < calls.size(); k++) {
				const Call &call = calls[k];
				if (writes_stream(calls, k, 1) || writes_stream(calls, k, 2))
					for (const Failure &failure : write_failures) {
						// Standard output keeps what was written before.
						// Its last write is the flush as the run ends;
						// any other is a line's.  A write on standard
						// error is the diagnostic's.
						DialogueEnd end = {.reached = d.reached};
						if (call.fd == 2)
							end.diagnostic_lost = true;
						else
							end.write_fails =
								k == last_output
									? WriteFails::at_the_flush
									: WriteFails::in_a_line;
						end.write_reason = std::strerror(failure.number);
						// The failing write held what the program had
						// given standard output by then.
						Expected e = expected_of(
							{.out = d.out.substr(
								 0, written_on(1, calls, k))},
							end, d.input,
							d.out.substr(0,
								     written_on(1, calls, k + 1)));
						trials.push_back({.input = d.input,
								  .states = states,
								  .injections = {failure_at(
									  call, failure.name)},
								  .expected = e});
					}
				if (call.name == "read" && call.fd == 0) {
					reads++;
					for (const Failure &failure : read_failures) {
						// The input is read whole at the first read: a
						// later one comes after all the dialogue.  Each
						// is a read at the start of a line, whose
						// reason the program learns.
						UnsignalledRun read = {.out = reads == 1 ? prompt
											 : d.out};
						DialogueEnd known = {
							.reached = Reached::failed_read,
							.read_reason =
								std::strerror(failure.number)};
						Expected e =
							expected_of(read, known, d.input, read.out);
						trials.push_back({.input = d.input,
								  .states = states,
								  .injections = {failure_at(
									  call, failure.name)},
								  .expected = e});
					}
				}
			}
		}
	expect_no_failures(trials);
}

// Where the run stops by itself; given is what it had given standard
// output by then, written or not, where that is more than out.
Expected expected_of(const UnsignalledRun &d, const DialogueEnd &end, const std::string &input,
		     const std::string &given)
{
	Finish finish = finish_of(end);
	return {.exit_code = finish.exit_code,
		.out = d.out,
		.errs = {finish.err},
		.input_kept = input_kept(input, end, given)};
}

Expected expected_of(const UnsignalledRun &d)
{
	return expected_of(d, {.reached = d.reached}, d.input, d.out);
}

// What the rules say of a trial whose signals come as arrivals, where out
// is what the calls up to the first of them wrote on standard output, and
// taken where they left the offset of standard input, where it is a file.
Expected expected_of(const UnsignalledRun &d, const StreamStates &states,
		     const std::vector<Arrival> &arrivals, const std::string &out, size_t taken)
{
	const Ending ending = ending_of({.error_output = states.error_output}, arrivals);
	if (!ending.acts)
		return expected_of(d);
	auto expected_from = [&](const Ending &end) {
		Expected e{.exit_code = end.exit_code,
			   .end_signal = end.end_signal,
			   .out = out,
			   .errs = {end.report},
			   .handled = end.handled,
			   .waits_for_alarm = end.waits_for_alarm,
			   .input_kept = input_kept_at_signal(d.input, taken)};
		if (end.report_may_be_lost)
			e.errs.emplace_back("");
		e.own_alarms_least = end.alarms_acting;
		e.own_alarms_most = end.alarms_acting + end.alarms_after_report;
		e.own_alarms_before_report = static_cast<size_t>(
			std::count_if(arrivals.begin(), arrivals.end(), [](const Arrival &a) {
				return a.signal == SIGALRM && (a.comes == Comes::before_alarm ||
							       a.comes == Comes::before_report);
			}));
		return e;
	};
	Expected e = expected_from(ending);
	e.held = std::make_shared<const Expected>(expected_from(held_past_patience(ending)));
	return e;
}

Launch traced_launch(const StreamStates &states, const std::string &trace,
		     const std::vector<std::string> &injections)
{
	Launch launch{.input = states.input,
		      .output = states.output,
		      .error_output = states.error_output};
	launch.run_under = {strace_path(), "-qqq", "-o", trace};
	for (const std::string &injection : injections) {
		launch.run_under.emplace_back("-e");
		launch.run_under.push_back(injection);
	}
	return launch;
}

// A run with its trace.
Traced traced_run(const std::string &input, const StreamStates &states,
		  const std::vector<std::string> &injections)
{
	TextFile trace("");
	Outcome outcome = run_dec2bin(input, traced_launch(states, trace.path(), injections));
	return {outcome, trace_at(trace.path())};
}

// The command that reproduces a trial.
std::string command_of(const Trial &t)
{
	std::string command = "strace -qqq -o trace";
	for (const std::string &injection : t.injections)
		command += " -e " + injection;
	std::string input = t.input == answer ? "13 and 7, each with a line end"
					      : "60 lines of x, then the end";
	return command + " " + DEC2BIN_PATH + ", " + t.states->words + ", the input " + input;
}

// Where the program holds the ending signals back, the first thing its own
// code does: before it, a signal has its default action.
size_t hold_in(const std::vector<Call> &calls)
{
	return hold_of(calls, held);
}

// What the rules say of a run of the answer whose one signal comes at
// call k of its calls.
Expected expected_at(const StreamStates &states, int signal, const std::vector<Call> &calls,
		     size_t k)
{
	size_t hold = hold_in(calls);
	Comes comes = k < hold                        ? Comes::while_loaded
		      : calls[k].name == "exit_group" ? Comes::at_the_end
						      : Comes::in_dialogue;
	// The call that the signal comes at is made, and its read taken.
	std::string out = answered.out.substr(0, written_on(1, calls, k + 1));
	return expected_of(answered, states, {{signal, comes}}, out, input_offset(calls, k + 1));
}

// What a trial's run must do.  A call that strace counts to by its name
// may stand elsewhere in the trial than in the first traced run, before
// the hold or after it, or not come at all, where no signal is sent: the
// loader's calls, and a sanitizer's, vary in number from run to run.
Expected expected_in(const Trial &t, const Trace &trace)
{
	if (!t.sent_at)
		return t.expected;
	for (size_t k = 0; k < trace.calls.size(); k++)
		if (trace.calls[k].name == t.sent_at->name &&
		    trace.calls[k].ordinal == t.sent_at->ordinal)
			return expected_at(*t.states, t.signal, trace.calls, k);
	return expected_of(answered);
}

std::string status_of(const Outcome &run)
{
	if (run.exit_code >= 0)
		return "status " + std::to_string(run.exit_code);
	return run.signal == SIGKILL ? std::string("no end: killed at the harness's time limit")
				     : "signal " + signal_name(run.signal);
}

AlarmsHeld alarms_held(const Trace &trace)
{
	const std::vector<Call> &calls = trace.calls;
	size_t report_at = 0;
	while (report_at < calls.size() && !writes_stream(calls, report_at, 2))
		report_at++;
	auto alarm =
		std::ranges::find_if(calls, [](const Call &call) { return call.name == "alarm"; });
	const auto taken = static_cast<size_t>(alarm - calls.begin());
	const std::vector<std::string> handlers_calls = {
		"rt_sigprocmask", "rt_sigaction", "rt_sigreturn", "write",
		"getpid",         "gettid",       "tgkill"};
	auto waits_for_nothing = [&](size_t end) {
		for (size_t k = taken + 1; k < end && k < calls.size(); k++)
			if (std::ranges::find(handlers_calls, calls[k].name) ==
			    handlers_calls.end())
				return false;
		return true;
	};
	AlarmsHeld counted;
	for (const Delivery &delivery : trace.deliveries) {
		if (delivery.signal != "SIGALRM")
			continue;
		if (delivery.before <= report_at &&
		    (delivery.before <= taken || waits_for_nothing(delivery.before)))
			counted.before_report++;
		if (delivery.before > report_at && waits_for_nothing(delivery.before))
			counted.after_report++;
	}
	return counted;
}

// What is wrong with the run of the trial, or "".
std::string wrong_in(const Trial &t, const Outcome &run, const Trace &trace)
{
	Expected e = expected_in(t, trace);
	// A run that the machine held past the report's patience, as a
	// SIGALRM not the trial's own before the report's write shows; or
	// after the write, where the alarm fires as the run ends.
	const AlarmsHeld alarms = alarms_held(trace);
	if (e.held && alarms.before_report > e.own_alarms_before_report)
		e = *e.held;
	else
		e.own_alarms_most += alarms.after_report;
	std::string wrong;
	if (run.exit_code != e.exit_code || run.signal != e.end_signal)
		wrong += "ended by " + status_of(run) + ", not " +
			 status_of({.exit_code = e.exit_code, .signal = e.end_signal}) + "; ";

	// What the files handed over keep, from the model: a mismatch is told
	// by where it starts, since a file holds hundreds of lines before.
	auto parted = [](const std::string &held, const std::string &wanted) {
		size_t at = std::mismatch(held.begin(), held.end(), wanted.begin(), wanted.end())
				    .first -
			    held.begin();
		return "from byte " + std::to_string(at) + " on, \"" + held.substr(at, 200) +
		       "\", not \"" + wanted.substr(at, 200) + "\"";
	};
	const std::string out = output_kept(t.states->output, held_before(t.states->output), e.out);
	if (run.out != out)
		wrong += "standard output held, " + parted(run.out, out) + "; ";
	if (t.states->input == Input::file && run.input_left != e.input_kept)
		wrong += "standard input's file kept, " + parted(run.input_left, e.input_kept) +
			 "; ";
	std::vector<std::string> errs;
	errs.reserve(e.errs.size());
	for (const std::string &allowed : e.errs)
		errs.push_back(error_output_kept(t.states->error_output,
						 held_before(t.states->error_output), allowed));
	if (!testing::Value(run.err, testing::AnyOfArray(errs))) {
		wrong += "standard error held";
		for (size_t i = 0; i < errs.size(); i++)
			wrong += (i == 0 ? " " : "; or ") + parted(run.err, errs[i]);
		wrong += "; ";
	}

	const size_t delivered = sigalrms_delivered(trace);
	size_t alarm = e.waits_for_alarm ? 1 : 0;
	if (delivered > alarm + e.own_alarms_most)
		wrong += std::to_string(delivered) + " SIGALRM reached the program, " +
			 std::to_string(e.own_alarms_most) +
			 " at the most of them the trial's own: the report's alarm fired, and the "
			 "run waited for it; ";
	if (delivered < alarm + e.own_alarms_least)
		wrong += e.waits_for_alarm ? "the report's alarm did not fire: the run did not "
					     "wait for it; "
					   : "the trial's SIGALRM did not reach the program; ";
	return wrong;
}

// Runs the trials side by side and returns what is wrong with each that
// fails, with its command.  Those whose standard error is a full pipe
// mostly wait out the report's patience.
std::vector<std::string> failures_of(const std::vector<Trial> &trials)
{
	std::vector<std::string> wrong(trials.size());
	run_side_by_side(
		trials.size(),
		[&](size_t i) { return trials[i].states->error_output == ErrorOutput::full_pipe; },
		[&](size_t i) {
			const Trial &t = trials[i];
			try {
				Traced run = traced_run(t.input, *t.states, t.injections);
				std::string what = wrong_in(t, run.outcome, run.trace);
				if (!what.empty())
					wrong[i] = command_of(t) + ": " + what;
			} catch (const std::exception &e) {
				wrong[i] = command_of(t) + ": " + e.what();
			}
		});
	std::erase(wrong, std::string());
	return wrong;
}

void expect_no_failures(const std::vector<Trial> &trials)
{
	std::vector<std::string> wrong = failures_of(trials);
	constexpr size_t shown = 20;
	for (size_t i = 0; i < wrong.size() && i < shown; i++)
		ADD_FAILURE() << wrong[i];
	EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << trials.size()
				   << " runs went wrong, the first " << shown << " shown";
}

// The first traced run of a launch: the normal run, whose calls the sweep
// goes through.  Fails the test where it is not as the page says.
std::vector<Call> normal_calls(const UnsignalledRun &d, const StreamStates &states)
{
	Traced normal = traced_run(d.input, states);
	Trial as_documented{.input = d.input, .states = &states, .expected = expected_of(d)};
	std::string wrong = wrong_in(as_documented, normal.outcome, normal.trace);
	if (!wrong.empty())
		ADD_FAILURE() << "the traced run without injections: " << wrong;
	const std::vector<Call> &calls = normal.trace.calls;
	if (hold_in(calls) == calls.size())
		ADD_FAILURE() << "the trace shows no hold of the ending signals, before which "
				 "a signal has its default action";
	return calls;
}

}  // namespace
