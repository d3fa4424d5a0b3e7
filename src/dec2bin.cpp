// dec2bin: asks for a whole number from 1 to 32767 and prints it in base 10
// and as 15 base-2 digits.  libf2c's main starts the program and calls
// MAIN__.
//
// Every line of the dialogue, and every diagnostic, is one libf2c formatted
// statement on a unit that libf2c's start-up has connected: 5 is standard
// input, 6 standard output and 0 standard error.  What is not: a signal's
// report, which endings.cpp writes with write(2); the character of
// standard input that read_answer() and read_failure() read with stdio,
// and put back, to learn why a read failed; and the input that stop()
// gives back.
//
// The run never ends through libf2c: its exit handler cuts each file it
// wrote at the unit's position, which empties a log that standard error
// appends to.  So stop() closes standard output itself and ends with _exit.
// Its signal handlers are replaced too: endings.cpp says why.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "base2.h"
#include "endings.h"
#include "libf2c.h"

namespace {

// libf2c takes a format by non-const pointer, but never writes it.
constexpr char *non_const(const char *text)
{
	return const_cast<char *>(text);
}

// Every text the program writes with libf2c, each in the format of its
// statement, beside the statement's control list: err, unit, end, format,
// rec.  A character constant in a format is delimited by the byte 002, as
// it could be by an apostrophe.  Only the answer asks for its errors and
// its end of file back instead of libf2c's fatal report.  In the
// diagnostics, the colon edit descriptor (:) ends the record where no
// item is left, so that ": " and the reason follow only when a reason is
// transferred.
// clang-format off
cilist prompt =        {0, 6, 0, non_const("(\002Please enter a base 10 Integer\002)"), 0};
cilist answer =        {1, 5, 1, non_const("(I5)"), 0};
cilist rejected =      {0, 6, 0, non_const("(\002The number must be an integer between 1 and 32767\002)"), 0};
cilist base10_report = {0, 6, 0, non_const("(\002The base 10 value of the input is: \002,I5)"), 0};
cilist base2_report =  {0, 6, 0, non_const("(\002The base 2 value of the input is: \002,15I1)"), 0};
cilist closing =       {0, 6, 0, non_const("(\002The program has ended successfully.\002)"), 0};
cilist no_number =     {0, 0, 0, non_const("(\002end of file: no number was read from standard input\002)"), 0};
cilist read_error =    {0, 0, 0, non_const("(\002read error on standard input\002,:,\002: \002,A)"), 0};
cilist write_error =   {0, 0, 0, non_const("(\002write error on standard output\002,:,\002: \002,A)"), 0};
// clang-format on

// What an answer line was; where standard input could not be read, why:
// the system's error number of the failure, or 0 where it is not known.
enum class Answer : std::uint8_t { number, unreadable, end_of_input, failed_read };
struct Reply {
	Answer answer;
	int error = 0;
};

void write_line(cilist *control, integer *items = nullptr, int count = 0);
Reply read_answer(integer &ten);
int peek_input();
int read_failure();
[[noreturn]] void stop(int status, cilist *diagnostic = nullptr, int error = 0);
void write_diagnostic(cilist *control, int error);

}  // namespace

void MAIN__(void)
{
	handle_ending_signals();

	integer ten = 0;
	for (;;) {
		write_line(&prompt);
		Reply reply = read_answer(ten);
		if (reply.answer == Answer::end_of_input)
			stop(1, &no_number);
		if (reply.answer == Answer::failed_read)
			stop(1, &read_error, reply.error);
		if (reply.answer == Answer::number && ten >= 1 && ten <= base2_largest)
			break;
		write_line(&rejected);
	}

	integer binary[base2_width];
	base2_digits(ten, binary);
	write_line(&base10_report, &ten, 1);
	write_line(&base2_report, binary, base2_width);
	write_line(&closing);

	stop(0);
}

namespace {

ftnint one = 1;  // the item count of every transfer
constexpr ftnlen integer_length = sizeof(integer);
constexpr integer end_of_file = -1;

char *as_item(integer *value)
{
	return reinterpret_cast<char *>(value);
}

// Writes a line on standard output, with the count integers from items,
// one transfer each.  libf2c does not report failed writes, so the
// stream's error state is checked after each line: a failed write ends
// the run at once.  There is no flush here; a line still in the buffer is
// checked with a later one.
void write_line(cilist *control, integer *items, int count)
{
	s_wsfe(control);
	for (int i = 0; i < count; i++)
		do_fio(&one, as_item(&items[i]), integer_length);
	e_wsfe();
	if (std::ferror(stdout))
		stop(1);
}

// Reads an answer line into ten.
Reply read_answer(integer &ten)
{
	// libf2c overwrites errno where a read fails.  So the line's first
	// character is read here, to learn why a read at the start of a line
	// fails: there a closed terminal's read fails, and those after it
	// give end of file.
	int first = peek_input();
	if (first == EOF && std::ferror(stdin))
		return {Answer::failed_read, errno};
	if (first == EOF)
		return {Answer::end_of_input};

	integer code = s_rsfe(&answer);
	if (code == 0)
		code = do_fio(&one, as_item(&ten), integer_length);
	// libf2c returns end of file for a failed read too.
	if (code == end_of_file && std::ferror(stdin))
		return {Answer::failed_read, read_failure()};
	if (code == end_of_file)
		return {Answer::end_of_input};
	// After a failed transfer libf2c has already ended the statement.
	// End of file from e_rsfe comes after a complete field, while the
	// rest of a last line without a line end is skipped: a bad answer.
	if (code != 0 || e_rsfe() != 0)
		return {Answer::unreadable};
	return {Answer::number};
}

// Reads the next character of standard input and puts it back, for what
// the input keeps; EOF at the end of the input, or where the read fails,
// which ferror then says, with errno the reason.
int peek_input()
{
	errno = 0;
	int c = std::getc(stdin);
	if (c != EOF)
		static_cast<void>(std::ungetc(c, stdin));
	return c;
}

// Why a read inside a line failed, which libf2c made: the same read made
// again fails for the same reason; 0 when it does not.
int read_failure()
{
	std::clearerr(stdin);
	return peek_input() == EOF && std::ferror(stdin) ? errno : 0;
}

// Ends the run with status, after writing the diagnostic, if there is one,
// with the reason error.  Standard output is flushed first, so that the
// diagnostic follows all that was written before it, and closed last, as
// gnulib's close_stdout does: a failed write, in a line, at the flush or at
// the close, is reported, and the status is 1.  The run ends with _exit,
// so that libf2c's exit handler does not cut the files it was handed.
[[noreturn]] void stop(int status, cilist *diagnostic, int error)
{
	// Where a line's write failed, errno still holds why, and the flush
	// has nothing left to write: glibc drops what a failed write left in
	// the buffer.
	int reason = errno;
	bool failed = std::ferror(stdout) != 0;
	if (!failed && std::fflush(stdout) != 0) {
		failed = true;
		reason = errno;
	}
	if (diagnostic != nullptr)
		write_diagnostic(diagnostic, error);
	if (std::fclose(stdout) != 0 && !failed) {
		failed = true;
		reason = errno;
	}
	if (failed) {
		write_diagnostic(&write_error, reason);
		status = 1;
	}
	// A file that standard input reads is left just after the last line
	// read, as exit leaves it, for the next command that reads it: POSIX's
	// fflush of a stream open for reading gives back what the buffer read
	// ahead.  A pipe or a terminal cannot take it back, and glibc's fflush
	// then leaves it, without an error.
	// cppcheck-suppress fflushOnInputStream
	static_cast<void>(std::fflush(stdin));
	_exit(status);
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

}  // namespace
