#include "decisions.h"

#include <csignal>

#include "ending_rules.h"

Outcome decided(const Outcome &reference, const Launch &launch, const std::string &held)
{
	Outcome d = reference;
	// End of input: the reference takes libf2c's fatal path, which writes
	// its diagnostic and aborts; dec2bin writes one line and exits with 1.
	// With its answer list's end= 0, end of file is all that the fatal
	// path can be taken for.
	if (reference.signal == SIGABRT && reference.err.find("end of file") != std::string::npos) {
		Finish finish = finish_of({.reached = Reached::end_of_input});
		d.err = finish.err;
		d.exit_code = finish.exit_code;
		d.signal = 0;
	}
	// A file handed over: libf2c's exit cuts standard output's file where
	// the reference's output ends; dec2bin keeps what lies past it.
	d.out = output_kept(launch.output, held, reference.out);
	return d;
}

std::string incomparable(const Launch &launch, const Signals &signals)
{
	if (signals.when != When::never || !launch.pending.empty())
		return "a signal: dec2bin's endings are its own, where libf2c's handlers run stdio "
		       "and exit";
	if (!launch.preloaded.empty() || !launch.run_under.empty())
		return "the run is made under a library or a program of the tests' own";
	if (launch.input != Input::once && launch.input != Input::file)
		return "a read error, or input without end: the reference asks again for as long "
		       "as the read fails or the input goes on";
	if (launch.output != Output::pipe && launch.output != Output::file &&
	    launch.output != Output::new_file)
		return "a write error: libf2c does not see it, and the reference goes on";
	if (launch.error_output != ErrorOutput::pipe && launch.error_output != ErrorOutput::file)
		return "standard error shared or appended to, which libf2c's exit cuts";
	if (launch.size_limited)
		return "a write error at the file size limit";
	return "";
}
