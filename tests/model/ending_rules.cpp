#include "ending_rules.h"

#include <algorithm>
#include <stdexcept>

#include "lines.h"

namespace {

// When standard error takes a report: at once; never, as a full pipe that
// nobody reads; later, once its reader drains it; or perhaps, where
// another writer takes the room its reader makes.
enum class Takes : std::uint8_t { at_once, never, later, perhaps };

Takes takes_report(ErrorOutput error_output)
{
	switch (error_output) {
	case ErrorOutput::full_pipe:
		return Takes::never;
	case ErrorOutput::drained_pipe:
		return Takes::later;
	case ErrorOutput::shared_pipe:
		return Takes::perhaps;
	default:
		return Takes::at_once;
	}
}

bool has(const std::vector<int> &signals, int number)
{
	return std::ranges::find(signals, number) != signals.end();
}

// The signals whose default action is to be ignored.
bool ignored_by_default(int number)
{
	return number == SIGCHLD || number == SIGURG || number == SIGWINCH;
}

}  // namespace

const ReportedSignal &reported_signal(int number)
{
	for (const ReportedSignal &ending : reported_signals)
		if (ending.number == number)
			return ending;
	throw std::invalid_argument("not an ending signal: " + std::to_string(number));
}

bool is_reported_signal(int number)
{
	return std::any_of(
		std::begin(reported_signals), std::end(reported_signals),
		[number](const ReportedSignal &ending) { return ending.number == number; });
}

Ending ending_of(const Launch &launch, const std::vector<Arrival> &arrivals)
{
	Ending ending;
	const ReportedSignal *acting = nullptr;
	bool alarm_before_write = false, wait_cut = false;
	Takes takes = takes_report(launch.error_output);
	for (size_t i = 0; i < arrivals.size(); i++) {
		const Arrival &a = arrivals[i];
		// A signal that the parent ignores stays ignored, and one that it
		// blocks stays blocked for the whole run.  One whose default
		// action is to be ignored changes nothing.
		bool left_alone = has(launch.ignored, a.signal) || has(launch.blocked, a.signal) ||
				  ignored_by_default(a.signal);
		if (acting == nullptr) {
			if (left_alone || a.comes == Comes::at_the_end)
				continue;
			ending.decided_by = static_cast<int>(i);
			// Before the hold, and for any other signal, the default action.
			if (a.comes == Comes::while_loaded || !is_reported_signal(a.signal)) {
				ending.acts = true;
				ending.exit_code = -1;
				ending.end_signal = a.signal;
				return ending;
			}
			acting = &reported_signal(a.signal);
			continue;
		}
		// Once a signal acts, every other signal but the ending ones and
		// SIGALRM is held until the run ends: it changes nothing.  SIGALRM
		// ends the run at once, as the first asks, whatever the parent did
		// with it, from the moment the report takes the alarm: before the
		// report's write, without it; during the write, cutting its wait
		// (once standard error has taken the report, the run ends as it
		// would anyway).  One that comes before, in the handler or
		// pending, is dropped.  A second ending signal before the write
		// came together with the first; one during the wait ends the run
		// at once, as the first asks.
		if (a.signal != SIGALRM && (left_alone || !is_reported_signal(a.signal)))
			continue;
		if (a.signal == SIGALRM && a.comes == Comes::before_report)
			alarm_before_write = true;
		else if (a.comes == Comes::at_report && takes != Takes::at_once)
			wait_cut = true;
		else
			continue;
		ending.decided_by = static_cast<int>(i);
		break;
	}
	if (acting == nullptr)
		return ending;

	ending.acts = true;
	ending.handled = true;
	for (const Arrival &a : arrivals) {
		if (a.signal != SIGALRM)
			continue;
		if (a.comes == Comes::before_report || a.comes == Comes::at_report)
			ending.alarms_acting++;
		if (a.comes == Comes::after_report)
			ending.alarms_after_report++;
	}
	ending.exit_code = acting->aborts ? -1 : 1;
	ending.end_signal = acting->aborts ? SIGABRT : 0;
	// A SIGALRM before the report's write ends the run without it.
	if (alarm_before_write)
		return ending;
	if (takes == Takes::at_once || (takes == Takes::later && !wait_cut))
		ending.report = acting->report;
	if (takes == Takes::perhaps) {
		ending.report = acting->report;
		ending.report_may_be_lost = true;
	}
	ending.waits_for_alarm = takes == Takes::never && !wait_cut;
	ending.waits_for_reader = takes == Takes::later && !wait_cut;
	ending.may_wait_for_alarm = takes == Takes::perhaps && !wait_cut;
	return ending;
}

std::vector<int> alarms_taken(bool handled)
{
	if (!handled)
		return {};
	return {static_cast<int>(
		std::chrono::duration_cast<std::chrono::seconds>(report_patience).count())};
}

Ending held_past_patience(Ending ending)
{
	if (!ending.handled)
		return ending;
	ending.report.clear();
	ending.report_may_be_lost = false;
	ending.waits_for_alarm = true;
	ending.waits_for_reader = false;
	ending.may_wait_for_alarm = false;
	return ending;
}

bool held_by_machine(const Outcome &run)
{
	return run.alarms_fired > 0 && run.cpu_wait_before_alarm > report_patience / 2;
}

std::string output_kept(Output output, const std::string &held, const std::string &written)
{
	if (output == Output::file)
		return written + held.substr(std::min(written.size(), held.size()));
	if (output == Output::log)
		return held + written;
	return written;
}

std::string error_output_kept(ErrorOutput error_output, const std::string &held,
			      const std::string &written)
{
	return error_output == ErrorOutput::log ? held + written : written;
}

Finish finish_of(const DialogueEnd &end)
{
	auto line = [](const std::string &diagnostic, const std::string &reason) {
		return diagnostic + (reason.empty() ? "" : ": " + reason) + "\n";
	};
	Finish finish;
	if (end.reached == Reached::end_of_input)
		finish.err = no_number;
	if (end.reached == Reached::failed_read)
		finish.err = line(read_error, end.read_reason);
	// A line that fails ends the run before the dialogue has reached an
	// end of its own.
	if (end.write_fails == WriteFails::in_a_line)
		finish.err.clear();
	if (end.diagnostic_lost)
		finish.err.clear();
	if (end.write_fails != WriteFails::nowhere)
		finish.err += line(write_error, end.write_reason);
	finish.exit_code =
		end.reached == Reached::accepted && end.write_fails == WriteFails::nowhere ? 0 : 1;
	return finish;
}

std::string input_kept(const std::string &input, const DialogueEnd &end, const std::string &given)
{
	bool dialogue_stopped = end.write_fails != WriteFails::in_a_line;
	if (dialogue_stopped && end.reached == Reached::end_of_input)
		return "";
	size_t lines = 0;
	for (size_t at = 0; (at = given.find(prompt, at)) != std::string::npos; at += prompt.size())
		lines++;
	if (dialogue_stopped && end.reached == Reached::failed_read && lines > 0)
		lines--;
	size_t at = 0;
	for (; lines > 0 && at < input.size(); lines--) {
		size_t line_end = input.find('\n', at);
		at = line_end == std::string::npos ? input.size() : line_end + 1;
	}
	return input.substr(at);
}

std::string input_kept_at_signal(const std::string &input, size_t taken)
{
	return input.substr(std::min(taken, input.size()));
}

std::vector<HangUp> hang_up_endings()
{
	const std::string read_failed =
		finish_of({.reached = Reached::failed_read, .read_reason = "Input/output error"})
			.err;
	return {{.exit_code = 1, .err = read_failed},
		{.exit_code = -1, .end_signal = SIGHUP, .err = ""},
		{.exit_code = -1, .end_signal = SIGHUP, .err = read_failed}};
}
