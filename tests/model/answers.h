// How the dialogue reads its input, as the manual page gives it: what an
// answer line reads as, and what a run that nothing else meets writes on
// standard output and where its dialogue stops.
#ifndef DEC2BIN_TESTS_ANSWERS_H
#define DEC2BIN_TESTS_ANSWERS_H

#include <cstdint>
#include <string>

#include "ending_rules.h"

// What an answer line reads as: a number, an unreadable answer, or, for a
// last line without its line end whose field the input ends inside, the
// end of the input.
enum class Reading : std::uint8_t { number, unreadable, end_of_input };

Reading reading_of(const std::string &line, bool has_line_end, int &value);

// What a dialogue on the input writes on standard output, and where it
// stops: at the number it accepts or at the end of the input.
struct Transcript {
	std::string out;
	Reached reached = Reached::end_of_input;
};

Transcript transcript_of(const std::string &input);

#endif
