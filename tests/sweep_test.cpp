// Every system call of a run in turn, by strace's fault injection: an
// ending signal delivered at each call of a run; for each, a second signal
// at each call that its handler makes; each read of standard input and
// each write of standard output and standard error failing.  Each outcome
// is held to the manual page: the status, standard error exactly, every
// byte that the files handed over held and were given kept, no hang, and
// the time to end where the page says "at once".
//
// The calls are those of a first traced run of the same launch, so the
// sweep follows the code as it changes.  The stream states are paired, not
// multiplied: three launches in which each state of each stream meets each
// signal at each call of the program's own, rather than all eighteen.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include "dialogue.h"
#include "process.h"
#include "runs_dec2bin.h"
#include "text.h"
#include "trace.h"

namespace {

using std::chrono::milliseconds;

struct StreamStates {
	Input input;
	Output output;
	Errors errors;
	const char *words;
};

const StreamStates pipes_and_file = {Input::once, Output::pipe, Errors::file,
				     "standard input a pipe, standard output a pipe, standard "
				     "error a file (2>file)"};
const StreamStates files_and_log = {Input::file, Output::file, Errors::log,
				    "standard input a file (<file), standard output a file "
				    "opened read-write (1<>file), standard error a log (2>>log)"};
const StreamStates log_and_full_pipe = {Input::once, Output::log, Errors::full_pipe,
					"standard input a pipe, standard output a log (>>log), "
					"standard error a full pipe that nobody reads"};
const StreamStates *const stream_states[] = {&pipes_and_file, &files_and_log, &log_and_full_pipe};

const std::string answer = "13\n";
// Sixty answers rejected, then the end of the input: standard output takes
// more than one write, and standard error takes the diagnostic.
const std::string rejected_to_the_end = lines_of("x\n", 60);

// A run to try, and what the manual page says of it.
struct Trial {
	std::string input;
	const StreamStates *states = nullptr;
	std::vector<std::string> injections;  // strace's words after -e
	int exit_code = -1;                   // -1 where the run ends by a signal
	int end_signal = 0;
	std::string out;                // all that the program writes on standard output
	std::vector<std::string> errs;  // what standard error may hold: one of these
	bool at_once = true;            // else within the report's patience
};

Launch traced_launch(const StreamStates &states, const std::string &trace,
		     const std::vector<std::string> &injections)
{
	Launch launch{.input = states.input, .output = states.output, .errors = states.errors};
	launch.run_under = {strace_path(), "-qqq", "-o", trace};
	for (const std::string &injection : injections) {
		launch.run_under.emplace_back("-e");
		launch.run_under.push_back(injection);
	}
	return launch;
}

struct Traced {
	Outcome outcome;
	std::vector<Call> calls;
};

// A run with its trace, whose calls the sweep goes through.
Traced traced_run(const std::string &input, const StreamStates &states,
		  const std::vector<std::string> &injections = {})
{
	TextFile trace("");
	Outcome outcome = run_dec2bin(input, traced_launch(states, trace.path(), injections));
	return {outcome, calls_of_trace(trace.path())};
}

// A trial's run, whose trace nobody reads, as command_of() gives it.
Outcome run_of(const Trial &t)
{
	return run_dec2bin(t.input, traced_launch(*t.states, "/dev/null", t.injections));
}

// The command that reproduces a trial.
std::string command_of(const Trial &t)
{
	std::string command = "strace -qqq -o /dev/null";
	for (const std::string &injection : t.injections)
		command += " -e " + injection;
	std::string input = t.input == answer ? "13 and a line end" : "60 lines of x, then the end";
	return command + " " + DEC2BIN_PATH + ", " + t.states->words + ", the input " + input;
}

// Whether call k writes on the standard stream fd: once the stream is
// closed, its number may be another file's, such as a coverage count's.
bool writes_stream(const std::vector<Call> &calls, size_t k, int fd)
{
	if (calls[k].name != "write" || calls[k].fd != fd)
		return false;
	for (size_t i = 0; i < k; i++)
		if (calls[i].name == "close" && calls[i].fd == fd)
			return false;
	return true;
}

// The bytes that the calls before the end wrote on the standard stream fd.
std::string::size_type written_on(int fd, const std::vector<Call> &calls, size_t end)
{
	std::string::size_type written = 0;
	for (size_t i = 0; i < end && i < calls.size(); i++)
		if (writes_stream(calls, i, fd) && calls[i].result > 0)
			written += static_cast<std::string::size_type>(calls[i].result);
	return written;
}

// The failures that a call is made to meet, by strace's name and the
// system's number.
struct Failure {
	const char *name;
	int number;
};
const Failure write_failures[] = {
	{"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EPIPE", EPIPE}, {"EAGAIN", EAGAIN}};
const Failure read_failures[] = {{"EIO", EIO}, {"EAGAIN", EAGAIN}};

bool starts_with(const std::string &text, const std::string &start)
{
	return text.compare(0, start.size(), start) == 0;
}

// What is wrong with the run of the trial, or "".
std::string wrong_in(const Trial &t, const Outcome &run)
{
	std::string wrong;
	if (run.exit_code != t.exit_code || run.signal != t.end_signal)
		wrong += "ended with status " + std::to_string(run.exit_code) + " and signal " +
			 std::to_string(run.signal) + ", not " + std::to_string(t.exit_code) +
			 " and " + std::to_string(t.end_signal) + "; ";

	std::string out = run.out;
	if (t.states->output == Output::log) {
		if (!starts_with(out, log_before))
			wrong += "the log on standard output lost what it held; ";
		out.erase(0, log_before.size());
	} else if (t.states->output == Output::file) {
		if (out.size() != file_before.size() ||
		    out.compare(t.out.size(), std::string::npos, file_before, t.out.size()) != 0)
			wrong += "the file on standard output lost what lay past the output; ";
		out.resize(std::min(out.size(), t.out.size()));
	}
	if (out != t.out)
		wrong += "standard output held \"" + out + "\", not \"" + t.out + "\"; ";

	std::string err = run.err;
	if (t.states->errors == Errors::log) {
		if (!starts_with(err, log_before))
			wrong += "the log on standard error lost what it held; ";
		err.erase(0, log_before.size());
	}
	if (std::find(t.errs.begin(), t.errs.end(), err) == t.errs.end()) {
		wrong += "standard error held \"" + err + "\", not";
		for (const std::string &allowed : t.errs)
			wrong += " \"" + allowed + "\"";
		wrong += "; ";
	}

	// At once is well before the report's wait would have ended; the
	// margin is for a loaded machine.
	milliseconds bound = t.at_once ? report_patience * 4 / 5 : 2 * report_patience;
	if (run.lasted >= bound)
		wrong += "took " + std::to_string(run.lasted.count()) + " ms, " +
			 (t.at_once ? "not at once" : "more than the report's wait") + "; ";
	return wrong;
}

// Runs the trials side by side and returns what is wrong with each that
// fails, with its command.  Those whose standard error is a full pipe
// mostly wait out the report's patience, so many of them run at once; the
// others take the processor's time, so as many of them as there are cores.
std::vector<std::string> failures_of(const std::vector<Trial> &trials)
{
	std::vector<size_t> waiting, busy;
	for (size_t i = 0; i < trials.size(); i++)
		(trials[i].states->errors == Errors::full_pipe ? waiting : busy).push_back(i);
	std::vector<std::string> wrong(trials.size());
	std::atomic<size_t> next_waiting{0}, next_busy{0};
	auto work = [&](const std::vector<size_t> &queue, std::atomic<size_t> &next) {
		for (size_t n = next++; n < queue.size(); n = next++) {
			const Trial &t = trials[queue[n]];
			try {
				std::string what = wrong_in(t, run_of(t));
				if (!what.empty())
					wrong[queue[n]] = command_of(t) + ": " + what;
			} catch (const std::exception &e) {
				wrong[queue[n]] = command_of(t) + ": " + e.what();
			}
		}
	};
	// The cores this test may run on, which a build may have narrowed, as
	// reprotest does to one; each run that waits takes some of a core too.
	cpu_set_t allowed;
	CPU_ZERO(&allowed);
	unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
				 ? static_cast<unsigned>(CPU_COUNT(&allowed))
				 : 1;
	cores = std::max(1U, cores);
	unsigned waiters = std::min(32U, 8 * cores);
	std::vector<std::thread> workers;
	workers.reserve(waiters + cores);
	for (unsigned i = 0; i < waiters; i++)
		workers.emplace_back(work, std::cref(waiting), std::ref(next_waiting));
	for (unsigned i = 0; i < cores; i++)
		workers.emplace_back(work, std::cref(busy), std::ref(next_busy));
	for (std::thread &worker : workers)
		worker.join();
	wrong.erase(std::remove(wrong.begin(), wrong.end(), std::string()), wrong.end());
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

// The ending that the manual page gives a signal that acts.
void ends_by(Trial &t, const EndingSignal &ending)
{
	t.exit_code = ending.aborts ? -1 : 1;
	t.end_signal = ending.aborts ? SIGABRT : 0;
}

const std::string hold_line = "rt_sigprocmask(SIG_BLOCK, [INT QUIT TRAP ABRT FPE TERM]";

// Where the program holds the ending signals back, the first thing its own
// code does: before it, a signal has its default action.
size_t hold_of(const std::vector<Call> &calls)
{
	for (size_t i = 0; i < calls.size(); i++)
		if (starts_with(calls[i].line, hold_line))
			return i;
	return calls.size();
}

// Whether the action of an ending signal is looked at before the hold,
// where a signal that comes ends the run by its default action.
bool looks_before_hold(const std::vector<Call> &calls)
{
	size_t hold = hold_of(calls);
	for (size_t i = 0; i < hold; i++)
		for (const EndingSignal &ending : ending_signals)
			if (starts_with(calls[i].line,
					"rt_sigaction(" + signal_name(ending.number) + ", NULL"))
				return true;
	return false;
}

// The first traced run of a launch: the normal run, whose calls the sweep
// goes through.  Fails the test where it is not as the page says.
std::vector<Call> normal_calls(const std::string &input, const StreamStates &states,
			       const std::string &out, int exit_code, const std::string &err)
{
	Traced normal = traced_run(input, states);
	Trial as_documented{.input = input,
			    .states = &states,
			    .exit_code = exit_code,
			    .out = out,
			    .errs = {err}};
	std::string wrong = wrong_in(as_documented, normal.outcome);
	if (!wrong.empty())
		ADD_FAILURE() << "the traced run without injections: " << wrong;
	if (hold_of(normal.calls) == normal.calls.size() || looks_before_hold(normal.calls))
		ADD_FAILURE() << "the program does not hold the ending signals back before it "
				 "looks at them, so a signal that comes then ends the run by its "
				 "default action";
	return normal.calls;
}

class Sweep : public RunsDec2bin<> {
protected:
	void SetUp() override
	{
		RunsDec2bin::SetUp();
		if (IsSkipped())
			return;
#ifdef DEC2BIN_COVERAGE_BUILD
		GTEST_SKIP()
			<< "a coverage build writes its counts as each run ends, with calls of "
			   "its own and under a lock of each count file, which runs side by "
			   "side wait for";
#endif
		if (strace_path().empty())
			GTEST_SKIP() << "strace is not installed, and the sweep is made with it";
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
		std::vector<Call> calls = normal_calls(answer, *states, prompt + report_13, 0, "");
		size_t hold = hold_of(calls);
		// From 1: the exec, which strace starts the program with, is not
		// tampered with.  Before the hold none of the program's own code
		// has run, and the streams cannot matter: the loader's calls, many
		// more under the sanitizers, are tried in the first launch alone.
		size_t from = states == stream_states[0] ? 1 : hold;
		for (size_t k = from; k < calls.size(); k++)
			for (const EndingSignal &ending : ending_signals) {
				Trial t{.input = answer,
					.states = states,
					.injections = {signal_at(calls[k], ending.number)},
					.out = (prompt + report_13)
						       .substr(0, written_on(1, calls, k + 1))};
				if (k < hold) {
					// Still being loaded: the signal's default action.
					t.end_signal = ending.number;
					t.errs = {""};
				} else if (calls[k].name == "exit_group") {
					t.exit_code = 0;
					t.errs = {""};
				} else {
					ends_by(t, ending);
					bool full = states->errors == Errors::full_pipe;
					t.errs = {full ? "" : ending.report};
					t.at_once = !full;
				}
				trials.push_back(t);
			}
	}
	expect_no_failures(trials);
}

// The second signal of each kind, and SIGALRM, at each call that the
// handler of the first makes, the first delivered as the program reads
// its answer.
TEST_F(Sweep, SecondSignalAtEachCallOfTheHandler)
{
	std::vector<int> seconds;
	for (const EndingSignal &ending : ending_signals)
		seconds.push_back(ending.number);
	seconds.push_back(SIGALRM);

	std::vector<Trial> trials;
	for (const StreamStates *states : stream_states) {
		std::vector<Call> calls = normal_calls(answer, *states, prompt + report_13, 0, "");
		auto read = std::find_if(calls.begin(), calls.end(), [](const Call &call) {
			return call.name == "read" && call.fd == 0;
		});
		ASSERT_NE(read, calls.end()) << "no read of standard input";
		bool full = states->errors == Errors::full_pipe;
		for (const EndingSignal &first : ending_signals) {
			std::string first_at = signal_at(*read, first.number);
			std::vector<Call> handled = traced_run(answer, *states, {first_at}).calls;
			auto entered =
				std::find_if(handled.begin(), handled.end(), [&](const Call &call) {
					return call.after_signal == signal_name(first.number);
				});
			ASSERT_NE(entered, handled.end())
				<< first_at << ": the handler made no call";
			std::vector<Call> handler(entered, handled.end());
			// strace takes one injection a name: a call of the first's
			// name, which only a coverage build's count files make in
			// the handler, cannot take the second.
			handler.erase(
				std::remove_if(handler.begin(), handler.end(),
					       [&](const Call &c) { return c.name == read->name; }),
				handler.end());
			// Where the report takes the alarm for its wait, and where it
			// writes.  A signal sent as a call starts reaches a traced
			// program as the call ends, so one sent as the alarm is taken
			// ends the wait.
			auto alarm_taken =
				std::find_if(handler.begin(), handler.end(), [](const Call &c) {
					return starts_with(c.line,
							   "rt_sigaction(SIGALRM, {sa_handler=0x");
				});
			auto report_write =
				std::find_if(handler.begin(), handler.end(), [](const Call &c) {
					return c.name == "write" && c.fd == 2;
				});
			ASSERT_NE(alarm_taken, handler.end()) << first_at << ": no alarm taken";
			ASSERT_NE(report_write, handler.end()) << first_at << ": no report written";
			size_t taken = static_cast<size_t>(alarm_taken - handler.begin());
			size_t written = static_cast<size_t>(report_write - handler.begin());
			for (size_t h = 0; h < handler.size(); h++)
				for (int second : seconds) {
					Trial t{.input = answer,
						.states = states,
						.injections = {first_at,
							       signal_at(handler[h], second)},
						.out = ""};
					ends_by(t, first);
					if (second == SIGALRM && h >= taken) {
						// The report's wait ends, and so does the run.
						t.errs = {full || h < written ? "" : first.report};
						t.at_once = !full || h <= written;
					} else {
						// A SIGALRM before the wait is dropped; a second
						// ending signal ends a write it interrupts.
						t.errs = {full ? "" : first.report};
						t.at_once = !full ||
							    (second != SIGALRM && h == written);
					}
					trials.push_back(t);
				}
		}
	}
	expect_no_failures(trials);
}

TEST_F(Sweep, FailureAtEachReadAndWrite)
{
	struct Dialogue {
		std::string input, out, err;
		int exit_code = 0;
	};
	const Dialogue dialogues[] = {
		{answer, prompt + report_13, "", 0},
		{rejected_to_the_end, lines_of(prompt + rejected, 60) + prompt, no_number, 1},
	};
	// A standard error that nobody reads holds a diagnostic for as long as
	// nobody does, as for any program: not tried here.
	const StreamStates *const readable_errors[] = {&pipes_and_file, &files_and_log};

	std::vector<Trial> trials;
	for (const Dialogue &d : dialogues)
		for (const StreamStates *states : readable_errors) {
			std::vector<Call> calls =
				normal_calls(d.input, *states, d.out, d.exit_code, d.err);
			int reads = 0;
			size_t last_output = 0;
			for (size_t k = 0; k < calls.size(); k++)
				if (writes_stream(calls, k, 1))
					last_output = k;
			for (size_t k = 0; k < calls.size(); k++) {
				const Call &call = calls[k];
				if (writes_stream(calls, k, 1) || writes_stream(calls, k, 2))
					for (const Failure &failure : write_failures) {
						Trial t{.input = d.input,
							.states = states,
							.injections = {failure_at(call,
										  failure.name)},
							.exit_code = 1};
						// Standard output keeps what was written before.
						// Its last write is the flush as the run ends,
						// after which the run's diagnostic comes, then
						// the write error's.  A failed diagnostic is lost.
						t.out = d.out.substr(0, written_on(1, calls, k));
						std::string write_failed =
							write_error + ": " +
							std::strerror(failure.number) + "\n";
						t.errs = {call.fd == 2       ? ""
							  : k == last_output ? d.err + write_failed
									     : write_failed};
						trials.push_back(t);
					}
				if (call.name == "read" && call.fd == 0) {
					reads++;
					for (const Failure &failure : read_failures) {
						// The input is read whole at the first read: a
						// later one comes after all the dialogue.
						Trial t{.input = d.input,
							.states = states,
							.injections = {failure_at(call,
										  failure.name)},
							.exit_code = 1,
							.out = reads == 1 ? prompt : d.out};
						// The reason is known where the same read fails
						// again.
						t.errs = {read_error + ": " +
								  std::strerror(failure.number) +
								  "\n",
							  read_error + "\n"};
						trials.push_back(t);
					}
				}
			}
		}
	expect_no_failures(trials);
}

}  // namespace
