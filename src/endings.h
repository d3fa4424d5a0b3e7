// How a run ends on a signal: SIGINT, SIGTERM, SIGQUIT, SIGTRAP, SIGABRT
// and SIGFPE each end it with a one-line report on standard error, with
// status 1 or by an abort.  Held back from the moment the program is
// loaded until MAIN__ calls handle_ending_signals.
#ifndef DEC2BIN_ENDINGS_H
#define DEC2BIN_ENDINGS_H

// Puts the program's handlers in place of libf2c's, keeps ignored what the
// parent ignored, and lets in the signals held back since the program was
// loaded, but for those that the parent blocked.
void handle_ending_signals();

#endif
