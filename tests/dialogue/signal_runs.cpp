#include "signal_runs.h"

#include <memory>
#include <stdexcept>

#include "answers.h"
#include "lines.h"

namespace {

// The case of the run as the ending says it ends, where the signals that
// the test sends begin at the arrival first.
Case case_from(const SignalRun &r, const Ending &ending, int first)
{
	// Where a signal acts, what standard output still buffers is lost;
	// where none does, the dialogue goes on to the report for 13.
	Case c = {.name = r.name,
		  .input = r.input,
		  .out = output_kept(r.launch.output, held_before(r.launch.output),
				     ending.acts ? "" : prompt + report_13),
		  .err = error_output_kept(r.launch.error_output,
					   held_before(r.launch.error_output), ending.report),
		  .exit_code = ending.exit_code,
		  .end_signal = ending.end_signal,
		  .launch = r.launch,
		  .signals = r.signals,
		  .report_may_be_lost = ending.report_may_be_lost};
	c.handled = ending.handled;
	c.waits_for_alarm = ending.waits_for_alarm;
	c.may_wait_for_alarm = ending.may_wait_for_alarm;
	c.own_alarms = static_cast<int>(ending.alarms_acting);
	// A signal that the program raises itself, in the start-up, is not
	// timed, nor one pending from the start: the test does not know when
	// it came.
	if (ending.acts && r.signals.when != When::during_start_up && ending.decided_by >= first)
		c.timed_from = ending.decided_by == first ? Sent::first : Sent::second;
	if (ending.waits_for_reader)
		c.not_before = drain_delay;
	return c;
}

}  // namespace

Case case_of(SignalRun r)
{
	if (r.into_file_and_log) {
		r.launch.output = Output::file;
		r.launch.error_output = ErrorOutput::log;
	}
	std::vector<Arrival> arrivals;
	arrivals.reserve(r.launch.pending.size() + 2);
	for (int number : r.launch.pending)
		arrivals.push_back({number, Comes::while_loaded});
	const int first = static_cast<int>(arrivals.size());
	if (r.signals.first != 0)
		arrivals.push_back({r.signals.first, Comes::in_dialogue});
	if (r.signals.second != 0)
		arrivals.push_back(
			{r.signals.second,
			 r.signals.second_as_let_in || r.signals.when == When::during_start_up
				 ? Comes::before_report
				 : r.second_comes});
	// A held run is told by a SIGALRM before the report's write: the
	// patience's, or the test's own, which ends the run in the same way.
	auto with_held = [&](const Ending &ending) {
		Case c = case_from(r, ending, first);
		Case held = case_from(r, held_past_patience(ending), first);
		held.may_wait_for_alarm = true;
		c.held = std::make_shared<const Case>(held);
		return c;
	};
	Case c = with_held(ending_of(r.launch, arrivals));
	if (r.signals.second != 0 && arrivals.back().comes == Comes::at_report) {
		arrivals.back().comes = Comes::before_report;
		c.second_early =
			std::make_shared<const Case>(with_held(ending_of(r.launch, arrivals)));
	}
	return c;
}

bool unsignalled(const Case &c)
{
	return c.signals.when == When::never && c.launch.pending.empty();
}

Case case_without_signals(Case c)
{
	if (c.launch.input == Input::file) {
		// Where a line's write fails, the lines read by then are the
		// buffer's to say, not the input's.  Where the flush or the
		// close fails, the program had given standard output the whole
		// dialogue, which the row does not show.
		if (c.dialogue_end.write_fails == WriteFails::in_a_line)
			throw std::invalid_argument(c.name + ": the input kept is not known");
		const std::string given = c.dialogue_end.write_fails == WriteFails::nowhere
						  ? c.out
						  : transcript_of(c.input).out;
		c.input_kept = input_kept(c.input, c.dialogue_end, given);
	}
	Finish finish = finish_of(c.dialogue_end);
	std::string err = finish.err;
	if (c.launch.error_output == ErrorOutput::with_output) {
		c.out += err;
		err.clear();
	}
	c.out = output_kept(c.launch.output, held_before(c.launch.output), c.out);
	c.err = error_output_kept(c.launch.error_output, held_before(c.launch.error_output), err);
	c.exit_code = finish.exit_code;
	c.end_signal = 0;
	return c;
}

std::vector<Case> cases_of(const Situation &s)
{
	std::vector<Case> cases;
	for (const ReportedSignal &ending : reported_signals) {
		if (ending.number == s.except)
			continue;
		SignalRun run = s.run;
		run.name = ending.name;
		run.signals.first = ending.number;
		if (s.sent_twice) {
			run.signals.second = ending.number;
			run.signals.between = sent_again;
		}
		if (s.parent_ignores)
			run.launch.ignored = {ending.number};
		if (s.parent_blocks)
			run.launch.blocked = {ending.number};
		cases.push_back(case_of(run));
	}
	return cases;
}
