// Usage: launch_check closed FD | abort | first-of SIGNAL SIGNAL | blocked SIGNAL
// Started by the tests in the same way as dec2bin, so that it finds what
// dec2bin would find: "closed FD" exits 0 when descriptor FD is closed and
// 1 when it is open; "abort" ends by SIGABRT, so that what an emulator
// writes of its own at such an end shows; "first-of" holds the two signals
// numbered back, sends them to itself, one after the other, and lets them
// in, to be taken one at a time, as dec2bin does at its start: it writes
// the number of the first that comes, in two digits; "blocked", started
// with the signal numbered blocked, reads its input to the end and exits 0
// when the signal is then pending.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes the signal's number in two digits: "02" for SIGINT.
extern "C" void write_first(int signal)
{
	const char text[] = {static_cast<char>('0' + signal / 10),
			     static_cast<char>('0' + signal % 10), '\n'};
	_exit(write(STDOUT_FILENO, text, sizeof text) == sizeof text ? 0 : 1);
}

}  // namespace

int main(int argc, char **argv)
{
	if (argc == 4 && std::strcmp(argv[1], "first-of") == 0) {
		const int signals[] = {static_cast<int>(std::strtol(argv[2], nullptr, 10)),
				       static_cast<int>(std::strtol(argv[3], nullptr, 10))};
		sigset_t held;
		sigemptyset(&held);
		struct sigaction action = {};
		action.sa_handler = write_first;
		sigfillset(&action.sa_mask);
		for (int signal : signals) {
			sigaddset(&held, signal);
			sigaction(signal, &action, nullptr);
		}
		sigprocmask(SIG_BLOCK, &held, nullptr);
		for (int signal : signals)
			static_cast<void>(std::raise(signal));
		sigprocmask(SIG_UNBLOCK, &held, nullptr);
		return 3;  // neither came
	}
	if (argc == 3 && std::strcmp(argv[1], "blocked") == 0) {
		int signal = static_cast<int>(std::strtol(argv[2], nullptr, 10));
		char buffer[64];
		while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
		}
		sigset_t pending;
		return sigpending(&pending) == 0 && sigismember(&pending, signal) == 1 ? 0 : 1;
	}
	if (argc == 3 && std::strcmp(argv[1], "closed") == 0)
		return fcntl(static_cast<int>(std::strtol(argv[2], nullptr, 10)), F_GETFD) < 0 ? 0
											       : 1;
	if (argc == 2 && std::strcmp(argv[1], "abort") == 0)
		std::abort();
	return 2;
}
