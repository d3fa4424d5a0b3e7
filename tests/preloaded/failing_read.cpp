// Preloaded into dec2bin by the tests (LD_PRELOAD): the read of the
// character of standard input at FAILING_READ_AT, counted from 0, fails
// once, and the same read made again does not.  So at 0 the program sees
// the failure itself, and inside a line only libf2c does, which keeps
// nothing of why.
//
// libf2c and the program read with getc, and put a character back with
// ungetc, which are wrapped.  Standard input is unbuffered, so that each
// character is a read of its own, made the first time it is asked for.  For the failing read,
// descriptor 0 is a directory, whose read fails with EISDIR, and it is then put back.
#include <cstdio>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#ifndef FAILING_READ_AT
#error "FAILING_READ_AT is the character whose read fails"
#endif

namespace {

bool failed = false;
long position = 0;  // of the next character the program reads

template <typename Function> Function *next(const char *name)
{
	return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

// A getc of standard input with descriptor 0 a directory for it.
int getc_failing(int (*getc_next)(FILE *))
{
	int input = dup(STDIN_FILENO);
	int directory = open("/", O_RDONLY | O_CLOEXEC);
	int c = EOF;
	if (input >= 0 && directory >= 0 && dup2(directory, STDIN_FILENO) == STDIN_FILENO) {
		c = getc_next(stdin);
		dup2(input, STDIN_FILENO);
	}
	failed = true;
	if (directory >= 0)
		close(directory);
	if (input >= 0)
		close(input);
	return c;
}

}  // namespace

extern "C" int getc(FILE *stream)
{
	auto *getc_next = next<int(FILE *)>("getc");
	if (getc_next == nullptr)
		return EOF;
	if (stream != stdin)
		return getc_next(stream);
	static bool unbuffered = false;
	if (!unbuffered) {
		unbuffered = true;
		static_cast<void>(std::setvbuf(stdin, nullptr, _IONBF, 0));
	}
	int c = !failed && position == FAILING_READ_AT ? getc_failing(getc_next)
						       : getc_next(stream);
	if (c != EOF)
		position++;
	return c;
}

extern "C" int ungetc(int c, FILE *stream)
{
	auto *ungetc_next = next<int(int, FILE *)>("ungetc");
	if (ungetc_next == nullptr)
		return EOF;
	int put_back = ungetc_next(c, stream);
	if (stream == stdin && put_back != EOF)
		position--;
	return put_back;
}
