// The system calls of a run as strace lists them, and the words that
// inject a signal or a failure at one of them.
#ifndef DEC2BIN_TESTS_TRACE_H
#define DEC2BIN_TESTS_TRACE_H

#include <string>
#include <vector>

// One system call of a traced run.
struct Call {
	std::string name;
	int ordinal = 0;  // among the calls of that name, from 1, as strace's when= counts
	int fd = -1;      // the first argument, where it is a number
	long result = 0;  // what it returned, or 0 where strace shows none
	std::string line;
	// The signal delivered just before this call, by its name, or "".
	std::string after_signal;
};

// A signal delivered in a traced run, by its name, and where: before the
// call of that index, or after the last.
struct Delivery {
	std::string signal;
	size_t before = 0;
};

struct Trace {
	std::vector<Call> calls;
	std::vector<Delivery> deliveries;
};

// strace's path, as the build found it, or "" where it found none.
const std::string &strace_path();

// What the trace at path lists.
Trace trace_at(const std::string &path);

// The name strace takes for a signal: SIGQUIT, say.
std::string signal_name(int number);

// strace's words that deliver signal number when the call is entered, or
// make it fail with error, such as EIO.
std::string signal_at(const Call &call, int number);
std::string failure_at(const Call &call, const std::string &error);

// Readers of a trace's calls.

// Whether call k writes on the standard stream fd: once the stream is
// closed, its number may be another file's, such as a coverage count's.
bool writes_stream(const std::vector<Call> &calls, size_t k, int fd);

// The bytes that the calls before the end wrote on the standard stream fd.
std::string::size_type written_on(int fd, const std::vector<Call> &calls, size_t end);

// Where the calls before the end left the offset of standard input, where
// it is a file: what its reads took, or where an lseek or _llseek set it.
std::string::size_type input_offset(const std::vector<Call> &calls, size_t end);

// Where the program holds back the signals that held names, in strace's
// words ("INT QUIT"), the first thing its own code does; the calls' size
// where it does not.
size_t hold_of(const std::vector<Call> &calls, const std::string &held);

// How many SIGALRMs the trace shows delivered.
size_t sigalrms_delivered(const Trace &trace);

#endif
