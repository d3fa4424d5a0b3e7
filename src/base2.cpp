#include "base2.h"

void base2_digits(integer ten, integer binary[base2_width])
{
	integer ten2 = ten;

	// Try each power of two, largest first, against what is left.
	for (integer i = base2_width - 1; i >= 0; i--) {
		integer step = integer{1} << i;
		if (ten2 < step) {
			binary[base2_width - 1 - i] = 0;
		} else {
			binary[base2_width - 1 - i] = 1;
			ten2 -= step;
		}
	}
}
