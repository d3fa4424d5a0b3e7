// The exchange with the child: the loop that feeds its input, collects what
// it writes and sends the signals, until it has ended.
#ifndef DEC2BIN_TESTS_EXCHANGE_H
#define DEC2BIN_TESTS_EXCHANGE_H

#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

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
	Exchange(Streams &streams, Child &child, Sender &sender)
	    : streams_(streams), child_(child), sender_(sender),
	      deadline_(std::chrono::steady_clock::now() + time_limit),
	      // Readable once the child has ended.  Called directly: Debian
	      // 12's <sys/pidfd.h> does not declare pidfd_open for C++.
	      process_(static_cast<int>(syscall(SYS_pidfd_open, child.pid(), 0)))
	{
		if (!process_)
			fail("pidfd_open");
	}

	// The wait status of the child.
	int run(Outcome &outcome)
	{
		while (!exited_ || streams_.output().reading() || streams_.errors().reading()) {
			Moment now = std::chrono::steady_clock::now();
			if (now >= deadline_ && !killed_) {
				kill_group(child_.pid());
				killed_ = true;
			}
			bool sending =
				!exited_ && sender_.send_due(now, streams_.output().first_output());
			bool holding_input = streams_.input().release_when_due(now, sender_);
			bool reading_errors =
				streams_.errors().drain_when_due(now, sender_, outcome.err);
			int timeout_ms =
				sending || holding_input || reading_errors ? 1
				: killed_                                  ? 1000
					  : 1 + static_cast<int>(since(now, deadline_).count());
			wait_and_transfer(timeout_ms, outcome);
		}
		return status_;
	}

private:
	void wait_and_transfer(int timeout_ms, Outcome &outcome)
	{
		std::vector<pollfd> fds;
		streams_.output().poll_on(fds);
		streams_.errors().poll_on(fds);
		streams_.input().poll_on(fds);
		if (!exited_)
			fds.push_back({process_.get(), POLLIN, 0});
		if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR)
			fail("poll");

		for (const pollfd &p : fds) {
			if (p.revents == 0)
				continue;
			if (p.fd == process_.get()) {
				reap(outcome);
				continue;
			}
			streams_.output().transfer(p, outcome.out);
			streams_.errors().transfer(p, outcome.err);
			streams_.input().transfer(p);
		}
	}

	void reap(Outcome &outcome)
	{
		status_ = child_.wait();
		exited_ = true;
		Moment now = std::chrono::steady_clock::now();
		if (std::optional<Moment> first = sender_.first())
			outcome.after_first = since(*first, now);
		if (std::optional<Moment> second = sender_.second())
			outcome.after_second = since(*second, now);
	}

	Streams &streams_;
	Child &child_;
	Sender &sender_;
	Moment deadline_;
	Fd process_;
	bool killed_ = false, exited_ = false;
	int status_ = 0;
};

#endif
