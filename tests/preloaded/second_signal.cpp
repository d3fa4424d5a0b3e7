// Preloaded into dec2bin by the tests (LD_PRELOAD): raises the signal
// numbered in DEC2BIN_TEST_SECOND_SIGNAL at the moment the program's signal
// handler lets signals in, its one call of sigprocmask with SIG_UNBLOCK,
// before its report is written.  The signal is then pending, and comes in
// the moment the handler lets it in, as a second signal sent in that very
// window would.
#include <csignal>
#include <cstdlib>

#include <dlfcn.h>

extern "C" int sigprocmask(int how, const sigset_t *set, sigset_t *old)
{
	static bool raised = false;
	auto *next = reinterpret_cast<int (*)(int, const sigset_t *, sigset_t *)>(
		dlsym(RTLD_NEXT, "sigprocmask"));
	const char *number = std::getenv("DEC2BIN_TEST_SECOND_SIGNAL");
	if (how == SIG_UNBLOCK && !raised && number != nullptr) {
		raised = true;
		static_cast<void>(std::raise(static_cast<int>(std::strtol(number, nullptr, 10))));
	}
	return next != nullptr ? next(how, set, old) : -1;
}
