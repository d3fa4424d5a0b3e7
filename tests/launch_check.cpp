// Usage: launch_check closed FD | abort | first-of SIGNAL SIGNAL
// Started by the tests in the same way as dec2bin, so that it finds what
// dec2bin would find: "closed FD" exits 0 when descriptor FD is closed and
// 1 when it is open; "abort" ends by SIGABRT, so that what an emulator
// writes of its own at such an end shows; "first-of" takes the two signals
// numbered, one at a time, waits in a read of standard input, and writes
// the number of the first that comes, in two digits.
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
		struct sigaction action = {};
		action.sa_handler = write_first;
		sigfillset(&action.sa_mask);
		for (int i = 2; i < 4; i++)
			sigaction(static_cast<int>(std::strtol(argv[i], nullptr, 10)), &action,
				  nullptr);
		char byte;
		return static_cast<int>(read(STDIN_FILENO, &byte, 1)) + 2;
	}
	if (argc == 3 && std::strcmp(argv[1], "closed") == 0)
		return fcntl(static_cast<int>(std::strtol(argv[2], nullptr, 10)), F_GETFD) < 0 ? 0
											       : 1;
	if (argc == 2 && std::strcmp(argv[1], "abort") == 0)
		std::abort();
	return 2;
}
