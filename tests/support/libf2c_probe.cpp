// Writes three records of several fields each on standard output through
// libf2c, as dec2bin writes its report lines: a text and a number, three
// numbers, a number and a text.  Each field must follow the one before:
// "abc    4", "456" and "    4abc".
#include "libf2c.h"

namespace {

char text_then_number[] = "(\002abc\002,I5)";
char three_digits[] = "(3I1)";
char number_then_text[] = "(I5,\002abc\002)";

ftnint one = 1;

void write_record(char *format, integer *items, int count)
{
	cilist control = {0, 6, 0, format, 0};
	s_wsfe(&control);
	for (int i = 0; i < count; i++)
		do_fio(&one, reinterpret_cast<char *>(&items[i]), sizeof(integer));
	e_wsfe();
}

}  // namespace

void MAIN__(void)
{
	integer four = 4;
	integer digits[] = {4, 5, 6};
	write_record(text_then_number, &four, 1);
	write_record(three_digits, digits, 3);
	write_record(number_then_text, &four, 1);
}
