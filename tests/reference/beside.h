// dec2bin run beside the reference, its dialogue written again in FORTRAN
// 77 (dialogue.f), which f2c translates and libf2c runs.
#ifndef DEC2BIN_TESTS_BESIDE_H
#define DEC2BIN_TESTS_BESIDE_H

#include <string>
#include <vector>

#include "run.h"

// Why the reference cannot be run here, or "".
std::string reference_missing();

// Runs both on the input, as the launch starts them, and says where
// dec2bin does otherwise than the reference, but for its own decisions
// (decisions.h); "" where nothing differs.
std::string differences_from_reference(const std::string &input, const Launch &launch);

// Of the inputs, from the one at first on, every step-th, run as a pipe
// gives them: the first where dec2bin does otherwise than the reference,
// with what differs; "" where none.
std::string first_difference(const std::vector<std::string> &inputs, size_t first, size_t step);

#endif
