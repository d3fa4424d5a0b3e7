// The lines dec2bin writes, as a user sees them.
#ifndef DEC2BIN_TESTS_LINES_H
#define DEC2BIN_TESTS_LINES_H

#include <string>

inline const std::string prompt = "Please enter a base 10 Integer\n";
inline const std::string rejected = "The number must be an integer between 1 and 32767\n";
inline const std::string base10_label = "The base 10 value of the input is: ";
inline const std::string base2_label = "The base 2 value of the input is: ";
inline const std::string closing = "The program has ended successfully.\n";
inline const std::string no_number = "end of file: no number was read from standard input\n";
// The diagnostics of a failed read or write, before ": " and the reason.
inline const std::string read_error = "read error on standard input";
inline const std::string write_error = "write error on standard output";

inline std::string report(const std::string &base10, const std::string &base2)
{
	return base10_label + base10 + "\n" + base2_label + base2 + "\n" + closing;
}

inline const std::string report_13 = report("   13", "000000000001101");

#endif
