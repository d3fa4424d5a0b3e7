// The signals of a run: those the test sends, each when it is due, and
// the libraries preloaded into the program that raise the others and watch
// its alarms.
#ifndef DEC2BIN_TESTS_SIGNALS_H
#define DEC2BIN_TESTS_SIGNALS_H

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "child.h"
#include "run.h"
#include "text.h"
#include "timing.h"

// Sends a run's signals when they are due.
class Sender {
public:
	Sender(const Signals &signals, pid_t pid, Asleep waits_in)
	    : signals_(signals), pid_(pid), waits_in_(waits_in)
	{}

	// Sends what is due by now, first_output the moment of the first
	// output, if there has been any; returns whether more is to come.
	bool send_due(Moment now, std::optional<Moment> first_output);

	// When each signal was sent, once it has been; when the last was, once
	// all that the test sends have been.
	std::optional<Moment> first() const { return first_; }
	std::optional<Moment> second() const { return second_; }
	std::optional<Moment> last() const;

private:
	const Signals &signals_;
	pid_t pid_;
	Asleep waits_in_;
	std::optional<Moment> first_, second_;
};

// A library preloaded for the test, and the variable of its environment
// that says what it is to do.
struct Preload {
	std::string library;
	std::string variable;
	std::string value;
};

// The preloads that watch the alarms of a run with signals, and that raise
// the signals that the program raises itself.
std::vector<Preload> signal_preloads(const Signals &signals, const TextFile &alarm_log);

#endif
