#include "workers.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <sched.h>

void run_side_by_side(size_t count, const std::function<bool(size_t)> &waits,
		      const std::function<void(size_t)> &job)
{
	std::vector<size_t> waiting, busy;
	for (size_t i = 0; i < count; i++)
		(waits(i) ? waiting : busy).push_back(i);
	std::atomic<size_t> next_waiting{0}, next_busy{0};
	auto work = [&](const std::vector<size_t> &queue, std::atomic<size_t> &next) {
		for (size_t n = next++; n < queue.size(); n = next++)
			job(queue[n]);
	};
	// The cores this test may run on, which a build may have narrowed, as
	// reprotest does to one; each job that waits takes some of a core too.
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
}
