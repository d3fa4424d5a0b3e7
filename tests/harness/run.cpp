#include "run.h"

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child.h"
#include "exchange.h"
#include "signals.h"
#include "streams.h"
#include "text.h"

namespace {

void take_launch_state(const Launch &launch, const std::vector<Preload> &preloads);
void take_status(int status, Outcome &outcome, std::string &error_text);
void take_alarm_notes(const std::string &notes, Outcome &outcome);

}  // namespace

const std::string file_before = lines_of("what the file held before the run, line ", 600, true);
const std::string log_before = lines_of("an earlier entry of the log, ", 100, true);

const std::string &held_before(Output output)
{
	static const std::string nothing;
	if (output == Output::file)
		return file_before;
	return output == Output::log ? log_before : nothing;
}

const std::string &held_before(ErrorOutput error_output)
{
	static const std::string nothing;
	return error_output == ErrorOutput::log ? log_before : nothing;
}

Outcome run_dec2bin(const std::string &input, const Launch &launch, const Signals &signals)
{
	Streams streams(launch, input);
	TextFile alarm_log("");
	std::vector<Preload> preloads = signal_preloads(signals, alarm_log);
	// Started as a shell starts a command in the foreground, in a process
	// group of its own, as a job is: a tracee left stopped by a tracer
	// that the time limit kills then hangs up its own group alone, and
	// the time limit kills the whole group.  Every signal is held back
	// across fork, so that a signal the runner ignores is not lost before
	// the child has its default action in place.
	sigset_t all, mask;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &mask);
	std::vector<std::string> words = launch.run_under;
	words.emplace_back(words.empty() ? "dec2bin" : launch.program);
	Child child =
		start(words.size() == 1 ? launch.program.c_str() : words[0].c_str(), words, [&] {
			setpgid(0, 0);
			give_foreground_signals();
			take_launch_state(launch, preloads);
			streams.hand_over();
		});
	sigprocmask(SIG_SETMASK, &mask, nullptr);
	streams.close_child_ends();

	Sender sender(signals, child.pid(),
		      launch.output == Output::full_pipe ? Asleep::writing_output
							 : Asleep::reading_input);
	Outcome outcome;
	int status = Exchange(streams, child, sender).run(outcome);
	streams.output().collect(outcome.out);
	streams.errors().collect(outcome.err);
	streams.input().collect(outcome.input_left);
	take_status(status, outcome, streams.errors().on_output() ? outcome.out : outcome.err);
	take_alarm_notes(alarm_log.text(), outcome);
	return outcome;
}

const std::string &emulator_abort_note()
{
	static const std::string note = [] {
		int status = 0;
		std::string note =
			output_of(2, status, LAUNCH_CHECK_PATH, {"launch_check", "abort"});
		if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGABRT)
			throw std::runtime_error("launch_check abort did not abort");
		return note;
	}();
	return note;
}

namespace {

// In the child: what the launch says its parent leaves it, after what a
// shell gives a command in the foreground, and the libraries preloaded.
void take_launch_state(const Launch &launch, const std::vector<Preload> &preloads)
{
	if (launch.size_limited) {
		rlimit limit = {file_size_limit, file_size_limit};
		setrlimit(RLIMIT_FSIZE, &limit);
		static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
	}
	for (int number : launch.ignored)
		static_cast<void>(std::signal(number, SIG_IGN));
	sigset_t blocked;
	sigemptyset(&blocked);
	for (int number : launch.blocked)
		sigaddset(&blocked, number);
	sigprocmask(SIG_SETMASK, &blocked, nullptr);
	for (int number : launch.pending)
		static_cast<void>(std::raise(number));

	std::string libraries;
	for (const std::string &library : launch.preloaded)
		libraries += library + ":";
	for (const Preload &preload : preloads) {
		libraries += preload.library + ":";
		setenv(preload.variable.c_str(), preload.value.c_str(), 1);
	}
	if (libraries.empty())
		return;
	const char *preloaded = std::getenv("LD_PRELOAD");
	setenv("LD_PRELOAD", (libraries + (preloaded != nullptr ? preloaded : "")).c_str(), 1);
	// AddressSanitizer wants its run-time first; the test libraries take
	// nothing from it.
	const char *asan = std::getenv("ASAN_OPTIONS");
	setenv("ASAN_OPTIONS",
	       (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
}

// The outcome of a run from its wait status, without what an emulator
// adds of its own at an abort.
void take_status(int status, Outcome &outcome, std::string &error_text)
{
	if (WIFEXITED(status))
		outcome.exit_code = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		outcome.signal = WTERMSIG(status);
	if (outcome.signal != SIGABRT)
		return;
	const std::string &note = emulator_abort_note();
	if (!note.empty() && error_text.ends_with(note))
		error_text.resize(error_text.size() - note.size());
}

// What the alarm watch noted: each alarm taken, in seconds, each signal
// that reached the program's handler, and the report's write.
void take_alarm_notes(const std::string &notes, Outcome &outcome)
{
	std::istringstream words(notes);
	bool report_begun = false;
	long long waited_at_alarm = 0;
	for (std::string word; words >> word;) {
		long long waited = 0;
		if (word == "report")
			report_begun = true;
		if (word == "fired" && words >> waited) {
			if (outcome.alarms_fired == 0) {
				outcome.alarm_before_report = !report_begun;
				outcome.cpu_wait_before_alarm =
					std::chrono::nanoseconds(waited - waited_at_alarm);
			}
			outcome.alarms_fired++;
		}
		int number = 0;
		if (word == "entered" && words >> number && !report_begun)
			outcome.entered_before_report++;
		if (word == "alarm" && words >> number >> waited_at_alarm)
			outcome.alarms.push_back(number);
	}
}

}  // namespace
