// dec2bin: asks for a whole number from 1 to 32767 and prints it in base 10
// and as 15 base-2 digits.
//
// Every line the program reads or writes is one libf2c formatted statement
// on a unit that libf2c's start-up has connected: 5 is standard input, 6
// standard output and 0 standard error.  libf2c's main calls MAIN__.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base2.h"
#include "libf2c.h"

namespace {

// The formats hold every text the program writes.  A character constant in a
// format is delimited by the byte 002, as it could be by an apostrophe.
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

char *as_item(integer *value)
{
	return reinterpret_cast<char *>(value);
}

// Writes a diagnostic on standard error, with the reason for the system
// error number error after it when that is not 0.
void diagnose(cilist *control, int error)
{
	s_wsfe(control);
	if (error != 0) {
		char *reason = std::strerror(error);
		do_fio(&one, reason, static_cast<ftnlen>(std::strlen(reason)));
	}
	e_wsfe();
}

// Ends the run.  A stream may keep a failure until it is flushed, so
// standard output is flushed and checked before success is claimed.
[[noreturn]] void stop(int status)
{
	errno = 0;
	if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
		diagnose(&write_error, errno);
		status = 1;
	}
	if (status == 0)
		s_stop(nullptr, 0);
	std::exit(status);
}

// Ends a line on standard output.  libf2c does not report failed writes,
// so the stream's error state is checked after each line: a failed write
// ends the run at once, with the reason that write left in errno.  There is
// no flush here; a line still in the buffer is checked with a later one.
void end_line()
{
	e_wsfe();
	if (std::ferror(stdout)) {
		diagnose(&write_error, errno);
		std::exit(1);
	}
}

void write_line(cilist *control)
{
	s_wsfe(control);
	end_line();
}

// libf2c returns end of file for a failed read too, and overwrites errno.
// The same read again fails for the same reason, or 0 when it does not.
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
	integer ten = 0;
	integer binary[base2_width];

	for (;;) {
		write_line(&prompt);

		integer code = s_rsfe(&answer);
		if (code == 0)
			code = do_fio(&one, as_item(&ten), integer_length);
		if (code == end_of_file) {
			if (std::ferror(stdin))
				diagnose(&read_error, read_failure());
			else
				diagnose(&no_number, 0);
			stop(1);
		}
		// After a failed transfer libf2c has already ended the statement.
		// End of file from e_rsfe comes after a complete field, while the
		// rest of a last line without a line end is skipped: a bad answer.
		if (code == 0 && e_rsfe() == 0 && ten >= 1 && ten <= 32767)
			break;

		write_line(&rejected);
	}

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
