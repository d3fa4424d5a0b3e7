// Preloaded into dec2bin by the tests (LD_PRELOAD): raises the signal
// numbered in DEC2BIN_TEST_SIGNAL right after libf2c's start-up, f_init,
// has opened its units, and before libf2c's main calls the program.  A
// signal that lands there reaches libf2c's own handlers unless the program
// holds it back until its own are in place, and they cut the files that
// libf2c has opened.
#include <csignal>
#include <cstdlib>

#include <dlfcn.h>

extern "C" void f_init(void)  // NOLINT(bugprone-reserved-identifier,cert-dcl51-cpp)
{
	static bool raised = false;
	auto *next = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "f_init"));
	if (next != nullptr)
		next();
	const char *number = std::getenv("DEC2BIN_TEST_SIGNAL");
	if (!raised && number != nullptr) {
		raised = true;
		static_cast<void>(std::raise(static_cast<int>(std::strtol(number, nullptr, 10))));
	}
}
