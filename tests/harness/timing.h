// The clock of a run: the moments at which the harness acts, and the
// bounds that it keeps.
#ifndef DEC2BIN_TESTS_TIMING_H
#define DEC2BIN_TESTS_TIMING_H

#include <chrono>

#include "run.h"

using Moment = std::chrono::steady_clock::time_point;

inline std::chrono::milliseconds since(Moment then, Moment now)
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(now - then);
}

// The bound of a run, which only catches a hang.
constexpr auto time_limit = hang_limit;
// How long after the last signal a standard input held for the signals
// gets its input: a program that ignores them then goes on with the
// dialogue.
constexpr std::chrono::milliseconds grace{100};
// How soon after the first signal a pager that shares standard error with
// another writer reads its one page.
constexpr std::chrono::milliseconds page_delay{10};

#endif
