/*
 * Writes three formatted records of several fields each on standard output
 * through libf2c, whose main calls MAIN__: a text and a number, three
 * numbers, a number and a text.  Each field must follow the one before, as
 * libf2c2-probe.out, beside this file, has them.
 *
 * Built with: cc -Wall -Wextra -Werror libf2c2-probe.c -lf2c
 */
#include <f2c.h>

/* f2c.h gives the types but declares none of the entry points. */
extern integer s_wsfe(cilist *control);
extern integer do_fio(ftnint *count, char *item, ftnlen item_length);
extern integer e_wsfe(void);
void MAIN__(void);

/* \002 delimits a character constant in a format, as an apostrophe does. */
static char text_then_number[] = "(\002abc\002,I5)";
static char three_digits[] = "(3I1)";
static char number_then_text[] = "(I5,\002abc\002)";

static ftnint one = 1;

static void write_record(char *format, integer *items, int count)
{
	cilist control = {0, 6, 0, format, 0};
	int i;

	s_wsfe(&control);
	for (i = 0; i < count; i++)
		do_fio(&one, (char *)&items[i], (ftnlen)sizeof(integer));
	e_wsfe();
}

void MAIN__(void)
{
	integer four = 4;
	integer digits[] = {4, 5, 6};

	write_record(text_then_number, &four, 1);
	write_record(three_digits, digits, 3);
	write_record(number_then_text, &four, 1);
}
