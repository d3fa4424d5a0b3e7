// The endings of a run on a signal, in the order of a run: the hold as the
// program is loaded, the handlers put in place, the handler, the ending.
//
// libf2c's main puts its own handlers in place before it calls MAIN__, for
// SIGTERM, SIGTRAP, SIGABRT and SIGFPE even where the parent ignored them,
// and they run stdio and exit inside the handler, which can cut the files
// the program was handed.  So the ending signals are held back from the
// moment the program is loaded, and MAIN__ puts these handlers in place of
// libf2c's before it lets them in.

#include "endings.h"

#include <csignal>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace {

// The signals that end a run, each with its report and its ending: status
// 1, or an abort, which leaves a core file where that is enabled.  The
// reports are libf2c's words (Killed is its word for a termination
// request).
struct EndingSignal {
	int number = 0;
	bool aborts = false;
	std::string_view report;
};
// clang-format off
constexpr EndingSignal ending_signals[] = {
	{SIGINT, false, "Interrupt\n"},
	{SIGTERM, false, "Killed\n"},
	{SIGQUIT, true, "Quit signal\n"},
	{SIGTRAP, true, "Trace trap\n"},
	{SIGABRT, true, "IOT Trap\n"},
	{SIGFPE, true, "Floating Exception\n"},
};
// clang-format on

// How long, in seconds, the report may wait for standard error to take it
// before the run ends without it.
constexpr unsigned report_patience_s = 1;

// What the parent left: the signals it ignored, which stay ignored, and
// the signal mask, which handle_ending_signals gives back.
sigset_t ignored_by_parent;
sigset_t parent_mask;

// Runs while the program is loaded, before libf2c's main.  The hold comes
// first, so that a signal that comes while the parent's actions are looked
// at waits for the program's handlers too.
__attribute__((constructor)) void hold_ending_signals()
{
	sigset_t held;
	sigemptyset(&held);
	for (const EndingSignal &ending : ending_signals)
		sigaddset(&held, ending.number);
	sigprocmask(SIG_BLOCK, &held, &parent_mask);

	sigemptyset(&ignored_by_parent);
	for (const EndingSignal &ending : ending_signals) {
		struct sigaction action = {};
		sigaction(ending.number, nullptr, &action);  // a valid number: cannot fail
		if (action.sa_handler == SIG_IGN)
			sigaddset(&ignored_by_parent, ending.number);
	}
}

// What the report lets in while it waits: the ending signals that the
// parent did not block, and the alarm that bounds the wait.
sigset_t let_in_by_report;

extern "C" void end_on_signal(int signal);

}  // namespace

void handle_ending_signals()
{
	// The handler lets nothing in before the first signal's report.  It is
	// put in place without SA_RESTART, so that a later signal makes a
	// write that it interrupts give up.
	struct sigaction action = {};
	action.sa_handler = end_on_signal;
	sigfillset(&action.sa_mask);
	struct sigaction ignore = {};
	ignore.sa_handler = SIG_IGN;
	sigemptyset(&let_in_by_report);
	sigaddset(&let_in_by_report, SIGALRM);
	for (const EndingSignal &ending : ending_signals) {
		sigaction(ending.number,
			  sigismember(&ignored_by_parent, ending.number) ? &ignore : &action,
			  nullptr);
		if (sigismember(&parent_mask, ending.number) == 0)
			sigaddset(&let_in_by_report, ending.number);
	}
	sigprocmask(SIG_SETMASK, &parent_mask, nullptr);
}

namespace {

// The signal that is ending the run, once one has come.
volatile std::sig_atomic_t ending_signal = 0;

const EndingSignal &ending_for(int signal)
{
	const EndingSignal *ending = ending_signals;
	while (ending->number != signal)
		ending++;
	return *ending;
}

[[noreturn]] void end_by(const EndingSignal &ending);

// Writes the report of the first signal and ends the run as it asks.  The
// signal may have stopped the program anywhere, inside stdio too, so only
// async-signal-safe calls are made here and nothing is flushed: what
// standard output still holds in its buffer is lost.
extern "C" void end_on_signal(int signal)
{
	// A later signal returns at once: one that interrupts the report's
	// write makes it give up, and the run ends as the first asks; one that
	// comes before the write has begun leaves it to be made, as having
	// come together with the first.  The alarm ends the run wherever it
	// comes.
	if (ending_signal != 0) {
		if (signal == SIGALRM)
			end_by(ending_for(ending_signal));
		return;
	}
	ending_signal = signal;
	const EndingSignal &ending = ending_for(signal);

	// The write can block in any state of standard error: a pipe that is
	// full or that another writer fills again, a terminal stopped with
	// Ctrl-S.  So it is made with the alarm armed.  SIGALRM is ignored for
	// a moment first, so that one that the parent blocked and that is
	// already pending is dropped, not let in.  Its handler, like the one
	// of the ending signals, lets nothing in on its way to end_by.
	struct sigaction alarm_action = {};
	alarm_action.sa_handler = SIG_IGN;
	sigaction(SIGALRM, &alarm_action, nullptr);
	alarm_action.sa_handler = end_on_signal;
	sigfillset(&alarm_action.sa_mask);
	sigaction(SIGALRM, &alarm_action, nullptr);
	alarm(report_patience_s);
	// And with the ending signals that the parent did not block let in, so
	// that a second one can cut the wait short.
	sigprocmask(SIG_UNBLOCK, &let_in_by_report, nullptr);

	// Descriptor 2 is written as it is: one opened anew without blocking
	// would lose a log's O_APPEND and offset, cannot be opened on a
	// socket, and may be refused for another user's terminal.  Nothing is
	// left to do if standard error cannot take the report.
	ssize_t written = write(STDERR_FILENO, ending.report.data(), ending.report.size());
	static_cast<void>(written);
	end_by(ending);
}

[[noreturn]] void end_by(const EndingSignal &ending)
{
	if (!ending.aborts)
		_exit(1);
	// Nothing may enter a handler while abort runs: a SIGALRM's would call
	// abort again with SIGABRT blocked, and glibc's abort then ends the run
	// by SIGSEGV.  abort lets its own SIGABRT in.
	sigset_t all;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, nullptr);
	// And the abort's own SIGABRT would enter end_on_signal again, and a
	// SIGABRT that the parent ignored would not end the run.
	struct sigaction default_action = {};
	default_action.sa_handler = SIG_DFL;
	sigaction(SIGABRT, &default_action, nullptr);
	std::abort();
}

}  // namespace
