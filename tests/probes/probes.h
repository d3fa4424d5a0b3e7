// What this machine does with a program started in the same way as dec2bin:
// what the tests can rely on, found out by small programs of their own.
#ifndef DEC2BIN_TESTS_PROBES_H
#define DEC2BIN_TESTS_PROBES_H

#include <string>

// Whether a program started with the descriptor fd closed finds it closed.
// A library preloaded into every program (LD_PRELOAD, as reprotest
// preloads libfaketime) may open a file that takes it, and so may an
// emulator's loader (binfmt_misc hands qemu-user the program's own file on
// the lowest free descriptor).
bool stays_closed(int fd);

// Whether a program with the signals first and second both pending when it
// lets them in takes first before second, as the kernel hands them over.
// An emulator may hand them over otherwise.
bool takes_first_of_two(int first, int second);

// Whether a program with the signal number blocked by its parent keeps it
// pending when it is sent, as it shows once the signal has been dealt
// with.  An emulator may not: qemu-user, 7.2 and 10.0 alike, ends a
// program that blocks SIGFPE by SIGSEGV when it is sent one, at a moment
// of its own.
bool keeps_blocked_pending(int number);

// Whether strace sees a program's own system calls here, as a program
// started in the same way as dec2bin shows.  Under an emulator it sees the
// emulator's, which keeps the program's signal mask to itself.
bool strace_sees_own_calls();

// "" where libf2c writes each field of a record after the one before, as
// a program built like dec2bin shows; otherwise what is wrong, naming
// libf2c and what it wrote.  Found out once, on first use.
const std::string &libf2c_fault();

#endif
