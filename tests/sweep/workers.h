// Jobs run side by side on threads of the test: those that mostly wait,
// many at once, and those that take the processor's time, as many as the
// cores that the test may run on.
#ifndef DEC2BIN_TESTS_WORKERS_H
#define DEC2BIN_TESTS_WORKERS_H

#include <cstddef>
#include <functional>

// Runs job(i) for each i below count, once each, and returns when all have
// run; waits(i) says whether job i mostly waits.
void run_side_by_side(size_t count, const std::function<bool(size_t)> &waits,
		      const std::function<void(size_t)> &job);

#endif
