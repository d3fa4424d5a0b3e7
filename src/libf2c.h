// The libf2c entry points dec2bin calls, declared for C++.
//
// f2c.h gives the types but no prototypes, and it defines abs, min, max and
// friends as macros, which break the C++ standard headers included after it.
#ifndef DEC2BIN_LIBF2C_H
#define DEC2BIN_LIBF2C_H

#include <f2c.h>

#undef abs
#undef dabs
#undef min
#undef max
#undef dmin
#undef dmax
#undef bit_test
#undef bit_clear
#undef bit_set

extern "C" {
// One formatted sequential statement: start, transfer items, end.
// Each returns 0, a positive library error number, or -1 at end of file.
integer s_wsfe(cilist *control);
integer s_rsfe(cilist *control);
integer do_fio(ftnint *count, char *item, ftnlen item_length);
integer e_wsfe(void);
integer e_rsfe(void);

// The program itself: libf2c's main calls it after its own start-up.
// The name is libf2c's, reserved or not.
void MAIN__(void);  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
}

#endif
