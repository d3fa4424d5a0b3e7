// Usage: stdin_from FILE COMMAND [ARG...]
// Runs COMMAND with its standard input read from FILE, without a shell, so
// that hyperfine can time a whole dialogue with --shell=none.
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	if (argc < 3) {
		static_cast<void>(std::fputs("usage: stdin_from FILE COMMAND [ARG...]\n", stderr));
		return 2;
	}
	// Where descriptor 0 was closed, the file takes it and is in place.
	int fd = open(argv[1], O_RDONLY);
	if (fd < 0 || (fd != STDIN_FILENO && (dup2(fd, STDIN_FILENO) < 0 || close(fd) != 0))) {
		std::perror(argv[1]);
		return 127;
	}
	execv(argv[2], argv + 2);
	std::perror(argv[2]);
	return 127;
}
