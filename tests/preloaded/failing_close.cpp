// Preloaded into dec2bin by the tests (LD_PRELOAD): closing standard output
// fails with EIO, as the close of a file on NFS can when the server reports
// a write error only then.  The stream is closed all the same, as close(2)
// closes the descriptor even when it fails.  fclose is wrapped, not close:
// the C library closes the descriptor through a call of its own.
#include <cerrno>
#include <cstdio>

#include <dlfcn.h>

extern "C" int fclose(FILE *stream)
{
	auto *next = reinterpret_cast<int (*)(FILE *)>(dlsym(RTLD_NEXT, "fclose"));
	bool standard_output = stream == stdout;
	int result = next != nullptr ? next(stream) : EOF;
	if (!standard_output || result != 0)
		return result;
	errno = EIO;
	return EOF;
}
