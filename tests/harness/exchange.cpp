#include "exchange.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

void kill_group(pid_t leader)
{
	kill(-leader, SIGKILL);
	// Before the child has made its group, the child alone.
	kill(leader, SIGKILL);
}

Exchange::Exchange(Streams &streams, Child &child, Sender &sender)
    : streams_(streams), child_(child), sender_(sender),
      deadline_(std::chrono::steady_clock::now() + time_limit),
      // Readable once the child has ended.  Called directly: Debian 12's
      // <sys/pidfd.h> does not declare pidfd_open for C++.
      process_(static_cast<int>(syscall(SYS_pidfd_open, child.pid(), 0)))
{
	if (!process_)
		fail("pidfd_open");
}

int Exchange::run(Outcome &outcome)
{
	while (!exited_ || streams_.output().reading() || streams_.errors().reading()) {
		Moment now = std::chrono::steady_clock::now();
		if (now >= deadline_ && !killed_) {
			kill_group(child_.pid());
			killed_ = true;
		}
		bool sending = !exited_ && sender_.send_due(now, streams_.output().first_output());
		bool holding_input = streams_.input().release_when_due(now, sender_);
		bool reading_errors = streams_.errors().drain_when_due(now, sender_, outcome.err);
		int timeout_ms = sending || holding_input || reading_errors ? 1
				 : killed_                                  ? 1000
					   : 1 + static_cast<int>(since(now, deadline_).count());
		wait_and_transfer(timeout_ms, outcome);
	}
	return status_;
}

void Exchange::wait_and_transfer(int timeout_ms, Outcome &outcome)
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

void Exchange::reap(Outcome &outcome)
{
	status_ = child_.wait();
	exited_ = true;
	Moment now = std::chrono::steady_clock::now();
	if (std::optional<Moment> first = sender_.first())
		outcome.after_first = since(*first, now);
	if (std::optional<Moment> second = sender_.second())
		outcome.after_second = since(*second, now);
}
