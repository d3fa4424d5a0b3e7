// How a run ends on a signal: the program's own handlers, in place of
// libf2c's, with a one-line report on standard error.
#ifndef DEC2BIN_ENDINGS_H
#define DEC2BIN_ENDINGS_H

// Puts the program's handlers in place of libf2c's, keeps ignored what the
// parent ignored, and lets in the signals held back since the program was
// loaded, but for those that the parent blocked.  MAIN__ calls it first.
void handle_ending_signals();

#endif
