// Preloaded into dec2bin by the tests (LD_PRELOAD): the first read of
// standard input fails, and the same read made again does not, so that the
// program cannot learn why it failed.  libf2c reads with getc, which is
// wrapped: for its first call on stdin, descriptor 0 is a directory, whose
// read fails with EISDIR, and it is then put back.
#include <cstdio>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" int getc(FILE *stream)
{
	static bool failed = false;
	auto *next = reinterpret_cast<int (*)(FILE *)>(dlsym(RTLD_NEXT, "getc"));
	if (next == nullptr)
		return EOF;
	if (stream != stdin || failed)
		return next(stream);
	failed = true;
	int input = dup(STDIN_FILENO);
	if (input < 0)
		return next(stream);
	int c = EOF;
	int directory = open("/", O_RDONLY | O_CLOEXEC);
	if (directory >= 0 && dup2(directory, STDIN_FILENO) == STDIN_FILENO) {
		c = next(stream);
		dup2(input, STDIN_FILENO);
	}
	if (directory >= 0)
		close(directory);
	close(input);
	return c;
}
