// Where dec2bin ends otherwise than the reference, its dialogue written
// again in FORTRAN 77 (reference/dialogue.f), which libf2c runs with its
// own endings: each a decision of the program's that the manual page
// states.  Where none applies, dec2bin does what the reference does, byte
// for byte.
#ifndef DEC2BIN_TESTS_DECISIONS_H
#define DEC2BIN_TESTS_DECISIONS_H

#include <string>

#include "run.h"

// What dec2bin does on the launch where the reference did that; held is
// what the file handed over as standard output held before the run.
Outcome decided(const Outcome &reference, const Launch &launch, const std::string &held);

// Why the two cannot be held against each other on the launch, with the
// signals, or "": where a decision makes dec2bin end otherwise, and what
// the reference then does cannot be told from the input alone.
std::string incomparable(const Launch &launch, const Signals &signals);

#endif
