// Linked into dec2bin in a coverage build only, with _exit and abort
// wrapped (-Wl,--wrap=_exit,--wrap=abort): every run of dec2bin ends through
// one of them, and neither writes the coverage counts, which exit would.
// So the counts are written first.  Not async-signal-safe, as the handler's
// calls must be; a coverage build is not the program as shipped.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
void __gcov_dump(void);
[[noreturn]] void __real__exit(int status);
[[noreturn]] void __real_abort(void);

[[noreturn]] void __wrap__exit(int status)
{
	__gcov_dump();
	__real__exit(status);
}

[[noreturn]] void __wrap_abort(void)
{
	__gcov_dump();
	__real_abort();
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
