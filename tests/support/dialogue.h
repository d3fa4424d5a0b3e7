// The lines dec2bin writes, as a user sees them, and the signals that end it.
#ifndef DEC2BIN_TESTS_DIALOGUE_H
#define DEC2BIN_TESTS_DIALOGUE_H

#include <chrono>
#include <csignal>
#include <ostream>
#include <stdexcept>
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

// How long a signal's report waits for standard error to take it, at most,
// before the run ends without it.
constexpr std::chrono::milliseconds report_patience{1000};

// The signals that end a run: each one's report on standard error, and
// whether the run then aborts (ended by SIGABRT) rather than exits with 1.
struct EndingSignal {
	int number = 0;
	bool aborts = false;
	const char *name = "";  // for the names of test cases
	std::string report;
};

inline const EndingSignal ending_signals[] = {
	{SIGINT, false, "Interrupt", "Interrupt\n"},
	{SIGTERM, false, "Termination", "Killed\n"},
	{SIGQUIT, true, "Quit", "Quit signal\n"},
	{SIGTRAP, true, "TraceTrap", "Trace trap\n"},
	{SIGABRT, true, "Abort", "IOT Trap\n"},
	{SIGFPE, true, "FloatingPoint", "Floating Exception\n"},
};

inline std::ostream &operator<<(std::ostream &os, const EndingSignal &ending)
{
	return os << ending.name;
}

inline const EndingSignal &ending_signal(int number)
{
	for (const EndingSignal &ending : ending_signals)
		if (ending.number == number)
			return ending;
	throw std::invalid_argument("not an ending signal: " + std::to_string(number));
}

#endif
