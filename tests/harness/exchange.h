// The exchange with the child: the loop that feeds its input, collects what
// it writes and sends the signals, until it has ended.
#ifndef DEC2BIN_TESTS_EXCHANGE_H
#define DEC2BIN_TESTS_EXCHANGE_H

#include <sys/types.h>

#include "child.h"
#include "run.h"
#include "signals.h"
#include "streams.h"
#include "timing.h"

// Kills the process group of the child, which leads it: with the program
// that a tracer starts, which may outlive its tracer.
void kill_group(pid_t leader);

// Feeds the input to the child and collects what it writes until it has
// ended and both streams are closed, sending the signals on the way.
class Exchange {
public:
	Exchange(Streams &streams, Child &child, Sender &sender);

	// The wait status of the child.
	int run(Outcome &outcome);

private:
	void wait_and_transfer(int timeout_ms, Outcome &outcome);
	void reap(Outcome &outcome);

	Streams &streams_;
	Child &child_;
	Sender &sender_;
	Moment deadline_;
	Fd process_;
	bool killed_ = false, exited_ = false;
	int status_ = 0;
};

#endif
