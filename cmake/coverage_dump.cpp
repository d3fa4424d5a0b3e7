// Linked into dec2bin in a coverage build only, with _exit and abort
// wrapped (-Wl,--wrap=_exit,--wrap=abort): every run of dec2bin ends through
// one of them, and neither writes the coverage counts, which exit would.
// So the counts are written first.  Not async-signal-safe, as the handler's
// calls must be; a coverage build is not the program as shipped.  A signal
// whose handler ends the run while the counts are being written ends it at
// once, as it would without them: a second dump would wait for ever for the
// lock that the first holds.
#include <csignal>

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
void __gcov_dump(void);
[[noreturn]] void __real__exit(int status);
[[noreturn]] void __real_abort(void);

namespace {
volatile std::sig_atomic_t dumping = 0;

void dump_once()
{
	if (dumping == 0) {
		dumping = 1;
		__gcov_dump();
	}
}
}  // namespace

[[noreturn]] void __wrap__exit(int status)
{
	dump_once();
	__real__exit(status);
}

[[noreturn]] void __wrap_abort(void)
{
	dump_once();
	__real_abort();
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
