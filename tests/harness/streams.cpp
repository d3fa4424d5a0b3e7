#include "streams.h"

void write_nul_pages(int fd)
{
	const std::string filler(page, '\0');
	while (write(fd, filler.data(), filler.size()) > 0) {
	}
}

// The pipe is made small first, so that this is quick.
void fill(int fd)
{
	fcntl(fd, F_SETPIPE_SZ, page);
	int flags = fcntl(fd, F_GETFL);
	fcntl(fd, F_SETFL, flags | O_NONBLOCK);
	write_nul_pages(fd);
	if (errno != EAGAIN)
		fail("filling a pipe");
	fcntl(fd, F_SETFL, flags);
}
