// Runs the built dec2bin as a child process over real pipes.
#ifndef DEC2BIN_TESTS_PROCESS_H
#define DEC2BIN_TESTS_PROCESS_H

#include <string>

struct Outcome {
	std::string out;
	std::string err;
	int exit_code = -1;  // -1 when the process did not exit by itself
	int signal = 0;      // the signal that ended it, or 0
};

// Where the child's standard input comes from: a pipe that carries the
// input once and then ends, or the input over and over until the program
// stops reading; no descriptor at all; or a directory, which cannot be read.
enum class Stdin { once, endless, closed, directory };

// Where the child's standard output goes.  A gone reader is a pipe whose
// read end is closed, with SIGPIPE ignored, so writes fail with EPIPE.
enum class Stdout { pipe, dev_full, closed, gone_reader };

// Feeds input to the program's standard input and collects both output
// streams until the program ends.  A run that takes longer than a few
// seconds is killed, so a hang shows as a signal, not a stalled test.
Outcome run_dec2bin(const std::string &input, Stdout where = Stdout::pipe,
		    Stdin from = Stdin::once);

#endif
