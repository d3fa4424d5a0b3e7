// dec2bin: asks for a whole number from 1 to 32767 and prints it in base 10
// and as 15 base-2 digits.
//
// Every line of the dialogue, and every diagnostic, is one libf2c formatted
// statement on a unit that libf2c's start-up has connected: 5 is standard
// input, 6 standard output and 0 standard error.  libf2c's main calls
// MAIN__.  Two things are not: a signal's report, which the signal handler
// writes with write(2), and the one character that read_failure() reads
// to learn why standard input failed.
//
// The run never ends through libf2c.  Its exit handler cuts each file it
// wrote at the unit's position, which empties a log that standard error
// appends to, and its signal handlers run stdio and exit inside the handler.
// So stop() closes standard output itself and ends with _exit, and the
// program puts its own signal handlers in place of libf2c's.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <unistd.h>

#include "base2.h"
#include "libf2c.h"

namespace {

// The formats hold every text the program writes with libf2c.  A character
// constant in a format is delimited by the byte 002, as it could be by an
// apostrophe.
char fmt_prompt[] = "(\002Please enter a base 10 Integer\002)";
char fmt_answer[] = "(I5)";
char fmt_rejected[] = "(\002The number must be an integer between 1 and 32767\002)";
char fmt_base10[] = "(\002The base 10 value of the input is: \002,I5)";
char fmt_base2[] = "(\002The base 2 value of the input is: \002,15I1)";
char fmt_closing[] = "(\002The program has ended successfully.\002)";
char fmt_no_number[] = "(\002end of file: no number was read from standard input\002)";
// The colon ends the line early when no reason is transferred.
char fmt_read_error[] = "(\002read error on standard input\002,:,\002: \002,A)";
char fmt_write_error[] = "(\002write error on standard output\002,:,\002: \002,A)";

// The signals that end a run, each with its report and its ending: status 1,
// or an abort, which leaves a core file where that is enabled.  The reports
// are libf2c's words (Killed is its word for a termination request); the
// signal handler writes them with write(2), since neither libf2c nor stdio
// may be used there.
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

// Control lists: err, unit, end, format, rec.  Only the answer asks for its
// errors and its end of file back instead of libf2c's fatal report.
// libf2c takes these by non-const pointer but never writes them.
cilist prompt = {0, 6, 0, fmt_prompt, 0};
cilist answer = {1, 5, 1, fmt_answer, 0};
cilist rejected = {0, 6, 0, fmt_rejected, 0};
cilist base10_report = {0, 6, 0, fmt_base10, 0};
cilist base2_report = {0, 6, 0, fmt_base2, 0};
cilist closing = {0, 6, 0, fmt_closing, 0};
cilist no_number = {0, 0, 0, fmt_no_number, 0};
cilist read_error = {0, 0, 0, fmt_read_error, 0};
cilist write_error = {0, 0, 0, fmt_write_error, 0};

ftnint one = 1;  // the item count of every transfer
constexpr ftnlen integer_length = sizeof(integer);
constexpr integer end_of_file = -1;

// What the parent left: the signals it ignored, which stay ignored, and
// the signal mask, which MAIN__ gives back.
sigset_t ignored_by_parent;
sigset_t parent_mask;
// What the report lets in while it waits: the ending signals that the
// parent did not block, and the alarm that bounds the wait.
sigset_t let_in_by_report;

// libf2c's main puts its handlers in place before it calls MAIN__, and for
// SIGTERM, SIGTRAP, SIGABRT and SIGFPE even where the parent ignored them.
// So, while the program is loaded, before main, the program notes what the
// parent ignored and holds the ending signals back until MAIN__ has its own
// handlers in place.
__attribute__((constructor)) void hold_ending_signals()
{
	sigset_t held;
	sigemptyset(&held);
	sigemptyset(&ignored_by_parent);
	for (const EndingSignal &ending : ending_signals) {
		sigaddset(&held, ending.number);
		struct sigaction action = {};
		if (sigaction(ending.number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
			sigaddset(&ignored_by_parent, ending.number);
	}
	sigprocmask(SIG_BLOCK, &held, &parent_mask);
}

// The signal that is ending the run, once one has come.
volatile std::sig_atomic_t ending_signal = 0;

[[noreturn]] void end_by(const EndingSignal &ending)
{
	if (!ending.aborts)
		_exit(1);
	// libf2c's handler of SIGABRT would run its shut-down first, and a
	// SIGABRT the parent ignored must not keep the abort from ending it.
	struct sigaction default_action = {};
	default_action.sa_handler = SIG_DFL;
	sigaction(SIGABRT, &default_action, nullptr);
	std::abort();
}

const EndingSignal &ending_for(int signal)
{
	const EndingSignal *ending = ending_signals;
	while (ending->number != signal)
		ending++;
	return *ending;
}

// Writes the report of the signal and ends the run as the signal asks.
// The signal may have stopped the program anywhere, inside stdio too, so
// only async-signal-safe calls are made here and nothing is flushed: what
// standard output still holds in its buffer is lost.  Every signal is
// blocked on entry, so that of two signals that come together only the
// first is reported.
//
// The write of the report can block in any state of standard error: a
// full pipe, one that another writer fills again as soon as it has room, a
// stopped terminal.  An alarm bounds it.  The report is written on
// descriptor 2 as it is, blocking: a descriptor opened anew without
// blocking would lose a log's O_APPEND and offset, cannot be opened on a
// socket, and may be refused for a pipe or terminal of another user.
// While it waits, the alarm and the ending signals that the parent did not
// block are let in; either ends the run at once, as the first signal asks,
// without a report of its own.  An ending signal already pending came
// together with the first and stays out, so that the first is reported.
extern "C" void end_on_signal(int signal)
{
	if (ending_signal != 0)
		end_by(ending_for(ending_signal));
	ending_signal = signal;
	const EndingSignal &ending = ending_for(signal);

	sigset_t let_in = let_in_by_report, pending;
	sigpending(&pending);
	for (const EndingSignal &other : ending_signals)
		if (sigismember(&pending, other.number) == 1)
			sigdelset(&let_in, other.number);

	// Ignoring SIGALRM first drops one that the parent blocked and that
	// is already pending, which would cut the wait short.
	struct sigaction alarm_action = {};
	alarm_action.sa_handler = SIG_IGN;
	sigaction(SIGALRM, &alarm_action, nullptr);
	alarm_action.sa_handler = end_on_signal;
	sigfillset(&alarm_action.sa_mask);
	sigaction(SIGALRM, &alarm_action, nullptr);
	alarm(report_patience_s);
	sigprocmask(SIG_UNBLOCK, &let_in, nullptr);

	// Nothing is left to do if standard error cannot take the report.
	ssize_t written = write(STDERR_FILENO, ending.report.data(), ending.report.size());
	static_cast<void>(written);
	end_by(ending);
}

// Puts end_on_signal in place of libf2c's handlers, keeps ignored what the
// parent ignored, notes what the report may let in, and lets in the
// signals held back since start-up.
void handle_ending_signals()
{
	struct sigaction action = {};
	action.sa_handler = end_on_signal;
	sigfillset(&action.sa_mask);  // one report, however many signals come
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

char *as_item(integer *value)
{
	return reinterpret_cast<char *>(value);
}

// Writes a diagnostic on standard error, with the reason for the system
// error number error after it when that is not 0.
void write_diagnostic(cilist *control, int error)
{
	s_wsfe(control);
	if (error != 0) {
		char *reason = std::strerror(error);
		do_fio(&one, reason, static_cast<ftnlen>(std::strlen(reason)));
	}
	e_wsfe();
}

// Ends the run with status, after writing the diagnostic, if there is one,
// with the reason error.  Standard output is flushed first, so that the
// diagnostic follows all that was written before it, and closed last, as
// gnulib's close_stdout does: a failed write, in a line, at the flush or at
// the close, is reported, and the status is 1.  The run ends with _exit,
// so that libf2c's exit handler does not cut the files it was handed.
[[noreturn]] void stop(int status, cilist *diagnostic = nullptr, int error = 0)
{
	// After a failed line, errno still holds the reason of its write.
	int reason = std::ferror(stdout) ? errno : 0;
	errno = 0;
	if (std::fflush(stdout) != 0 && reason == 0)
		reason = errno;
	if (diagnostic != nullptr)
		write_diagnostic(diagnostic, error);

	bool failed = std::ferror(stdout) != 0;
	errno = 0;
	if (std::fclose(stdout) != 0 && !failed) {
		failed = true;
		reason = errno;
	}
	if (failed) {
		write_diagnostic(&write_error, reason);
		status = 1;
	}
	_exit(status);
}

// Ends a line on standard output.  libf2c does not report failed writes,
// so the stream's error state is checked after each line: a failed write
// ends the run at once.  There is no flush here; a line still in the
// buffer is checked with a later one.
void end_line()
{
	e_wsfe();
	if (std::ferror(stdout))
		stop(1);
}

void write_line(cilist *control)
{
	s_wsfe(control);
	end_line();
}

// What an answer line was.
enum class Answer : std::uint8_t { number, unreadable, end_of_input, read_error };

// Reads an answer line into ten.
Answer read_answer(integer &ten)
{
	integer code = s_rsfe(&answer);
	if (code == 0)
		code = do_fio(&one, as_item(&ten), integer_length);
	// libf2c returns end of file for a failed read too.
	if (code == end_of_file)
		return std::ferror(stdin) ? Answer::read_error : Answer::end_of_input;
	// After a failed transfer libf2c has already ended the statement.
	// End of file from e_rsfe comes after a complete field, while the
	// rest of a last line without a line end is skipped: a bad answer.
	if (code != 0 || e_rsfe() != 0)
		return Answer::unreadable;
	return Answer::number;
}

// Why standard input could not be read.  libf2c overwrites errno, but the
// same read again fails for the same reason; 0 when it does not.
int read_failure()
{
	std::clearerr(stdin);
	errno = 0;
	if (std::getc(stdin) == EOF && std::ferror(stdin))
		return errno;
	return 0;
}

}  // namespace

void MAIN__(void)
{
	handle_ending_signals();

	integer ten = 0;
	for (;;) {
		write_line(&prompt);
		Answer reply = read_answer(ten);
		if (reply == Answer::end_of_input)
			stop(1, &no_number);
		if (reply == Answer::read_error)
			stop(1, &read_error, read_failure());
		if (reply == Answer::number && ten >= 1 && ten <= base2_largest)
			break;
		write_line(&rejected);
	}

	integer binary[base2_width];
	base2_digits(ten, binary);

	s_wsfe(&base10_report);
	do_fio(&one, as_item(&ten), integer_length);
	end_line();

	s_wsfe(&base2_report);
	for (integer i = 0; i < base2_width; i++)
		do_fio(&one, as_item(&binary[i]), integer_length);
	end_line();

	write_line(&closing);

	stop(0);
}
