// Preloaded into dec2bin by the tests (LD_PRELOAD): notes in the file that
// DEC2BIN_TEST_ALARM_LOG names each alarm that the program takes, as
// "alarm SECONDS", and each SIGALRM that reaches the program's handler, as
// "fired", before that handler runs as it would.  A test without a tracer
// then knows whether a run waited for its report's alarm, however long a
// busy machine made it take.  The program takes the alarm inside a signal
// handler, so all that is looked up is looked up as the library is loaded,
// and a note is made with open, write and close alone.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Alarm = unsigned (*)(unsigned);
using Sigaction = int (*)(int, const struct sigaction *, struct sigaction *);

Alarm next_alarm = nullptr;
Sigaction next_sigaction = nullptr;
const char *log_path = nullptr;
void (*program_handler)(int) = nullptr;

__attribute__((constructor)) void look_up()
{
	next_alarm = reinterpret_cast<Alarm>(dlsym(RTLD_NEXT, "alarm"));
	next_sigaction = reinterpret_cast<Sigaction>(dlsym(RTLD_NEXT, "sigaction"));
	log_path = std::getenv("DEC2BIN_TEST_ALARM_LOG");
}

void note(const char *text, size_t size)
{
	int saved = errno;
	int fd = log_path != nullptr ? open(log_path, O_WRONLY | O_APPEND) : -1;
	if (fd >= 0) {
		ssize_t written = write(fd, text, size);
		static_cast<void>(written);
		close(fd);
	}
	errno = saved;
}

extern "C" void alarm_fired(int signal)
{
	note("fired\n", 6);
	program_handler(signal);
}

}  // namespace

extern "C" unsigned alarm(unsigned seconds)
{
	char line[] = "alarm 0000000000\n";
	char *digit = line + sizeof "alarm 0000000000" - 2;
	for (unsigned left = seconds; left != 0 && digit > line + 5; left /= 10)
		*digit-- = static_cast<char>('0' + left % 10);
	note(line, sizeof line - 1);
	return next_alarm != nullptr ? next_alarm(seconds) : 0;
}

extern "C" int sigaction(int number, const struct sigaction *action, struct sigaction *old)
{
	if (next_sigaction == nullptr) {
		errno = ENOSYS;
		return -1;
	}
	if (number != SIGALRM || action == nullptr || action->sa_handler == SIG_IGN ||
	    action->sa_handler == SIG_DFL || (action->sa_flags & SA_SIGINFO) != 0)
		return next_sigaction(number, action, old);
	program_handler = action->sa_handler;
	struct sigaction watched = *action;
	watched.sa_handler = alarm_fired;
	return next_sigaction(number, &watched, old);
}
