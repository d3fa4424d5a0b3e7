// Texts of the tests: lines made up, and what a file holds.
#ifndef DEC2BIN_TESTS_TEXT_H
#define DEC2BIN_TESTS_TEXT_H

#include <string>

// count lines, each text followed, when numbered, by its number from 1.
std::string lines_of(const std::string &text, int count, bool numbered = false);

// What the file at path holds; throws where it cannot be opened.
std::string file_text(const std::string &path);

#endif
