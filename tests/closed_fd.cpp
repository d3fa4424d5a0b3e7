// Usage: closed_fd FD
// Exits 0 when descriptor FD is closed, 1 when it is open: it is started
// in the same way as dec2bin, so it finds what dec2bin would find.
#include <cstdlib>

#include <fcntl.h>

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	return fcntl(static_cast<int>(std::strtol(argv[1], nullptr, 10)), F_GETFD) < 0 ? 0 : 1;
}
