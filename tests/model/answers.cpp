#include "answers.h"

#include <bitset>

#include "lines.h"

Reading reading_of(const std::string &line, bool has_line_end, int &value)
{
	// Only the first five characters are read; blanks are ignored; a sign
	// may come before the digits; a comma, or the line end, ends the
	// number early; anything else is unreadable.
	bool had_sign = false, negative = false, digits = false, bad = false, comma = false;
	value = 0;
	for (char c : line.substr(0, 5)) {
		if (c == ',') {
			comma = true;
			break;
		}
		if (c == ' ')
			continue;
		if ((c == '+' || c == '-') && !had_sign && !digits) {
			had_sign = true;
			negative = c == '-';
		} else if (c >= '0' && c <= '9') {
			digits = true;
			value = value * 10 + (c - '0');
		} else {
			bad = true;
			break;
		}
	}
	if (negative)
		value = -value;
	if (has_line_end)
		return bad ? Reading::unreadable : Reading::number;
	// Without its line end, a last line of five characters or more, or a
	// good number ended by a comma, is rejected once; a shorter one is the
	// end of the input.
	return line.size() >= 5 || (comma && !bad) ? Reading::unreadable : Reading::end_of_input;
}

Transcript transcript_of(const std::string &input)
{
	// A number from 1 to 32767 is accepted, and printed in a field of
	// five columns and as fifteen base-2 digits.
	constexpr int largest = 32767, width = 5;
	Transcript t{.out = prompt};
	size_t at = 0;
	while (at < input.size()) {
		size_t end = input.find('\n', at);
		bool has_line_end = end != std::string::npos;
		std::string line = input.substr(at, has_line_end ? end - at : std::string::npos);
		at = has_line_end ? end + 1 : input.size();
		int value = 0;
		Reading reading = reading_of(line, has_line_end, value);
		if (reading == Reading::end_of_input)
			break;
		if (reading == Reading::number && value >= 1 && value <= largest) {
			std::string base10 = std::to_string(value);
			t.out += report(
				std::string(width - base10.size(), ' ') + base10,
				std::bitset<15>(static_cast<unsigned long>(value)).to_string());
			t.reached = Reached::accepted;
			return t;
		}
		t.out += rejected + prompt;
	}
	return t;
}
