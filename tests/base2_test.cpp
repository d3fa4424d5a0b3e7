/*
 * Checks base2_digits against std::bitset, a separate conversion, for each number from 1 to 32767.
 */
#include <gtest/gtest.h>

#include <bitset>
#include <string>

#include "base2.h"

TEST(Base2Digits, MatchBitsetForEveryAcceptedNumber)
{
	for (integer ten = 1; ten <= 32767; ten++) {
		integer binary[base2_width];
		for (integer &digit : binary)
			digit = 7;  // anything not written stays visible
		base2_digits(ten, binary);

		std::string digits;
		for (integer digit : binary)
			digits += static_cast<char>('0' + digit);
		// to_string also puts the highest bit first: 13 gives 000000000001101 on both sides.
		ASSERT_EQ(digits,
			  std::bitset<base2_width>(static_cast<unsigned long>(ten)).to_string())
			<< "ten = " << ten;
	}
}
