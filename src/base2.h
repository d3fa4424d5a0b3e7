#ifndef DEC2BIN_BASE2_H
#define DEC2BIN_BASE2_H

#include "libf2c.h"

// The number of base-2 digits dec2bin prints: enough for 1..32767.
constexpr int base2_width = 15;
// The largest number of that many digits, 32767.
constexpr integer base2_largest = (integer{1} << base2_width) - 1;

// Writes the base-2 digits (0 or 1) of ten, 1 <= ten <= 32767, into binary,
// most significant first: binary[0] is the digit of 16384, binary[14] that of 1.
void base2_digits(integer ten, integer binary[base2_width]);

#endif
