// Preloaded into dec2bin by the tests (LD_PRELOAD): sends the process the
// signals numbered in DEC2BIN_TEST_SIGNALS, one after the other, right after
// libf2c's start-up, f_init, has opened its units, and before libf2c's main
// calls the program.  A signal that lands there reaches libf2c's own
// handlers unless the program holds it back until its own are in place, and
// they cut the files that libf2c has opened; two signals held back there
// are both pending when the program lets them in.
#include <csignal>
#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

extern "C" void f_init(void)  // NOLINT(bugprone-reserved-identifier,cert-dcl51-cpp)
{
	static bool sent = false;
	auto *next = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "f_init"));
	if (next != nullptr)
		next();
	const char *numbers = std::getenv("DEC2BIN_TEST_SIGNALS");
	if (sent || numbers == nullptr)
		return;
	sent = true;
	// Numbers separated by commas.
	for (char *end = nullptr;; numbers = end + 1) {
		static_cast<void>(std::raise(static_cast<int>(std::strtol(numbers, &end, 10))));
		if (*end != ',')
			break;
	}
}
