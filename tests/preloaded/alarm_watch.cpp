// Preloaded into dec2bin by the tests (LD_PRELOAD): notes in the file that
// DEC2BIN_TEST_ALARM_LOG names each alarm that the program takes, as
// "alarm SECONDS WAITED"; each SIGALRM that reaches the program's handler,
// as "fired WAITED", and each other signal, as "entered SIGNAL", before
// that handler runs as it would; and the report's write, as "report", as
// it begins.  WAITED is how long the program has waited for a CPU, in
// nanoseconds, from /proc/self/schedstat, or 0 where that cannot be read.
// A test without a tracer then knows whether a run waited for its
// report's alarm, whether a signal came before the report's write or
// during it, and whether the machine held the program in between, however
// long a busy machine made it take.  The report is the one
// write(2) of the program's own on standard error: its diagnostics go
// through stdio, whose writes are glibc's own calls.  The program takes
// the alarm inside a signal handler, so all that is looked up is looked
// up as the library is loaded, and a note is made with open, write and
// close alone.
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
using Write = ssize_t (*)(int, const void *, size_t);

Alarm next_alarm = nullptr;
Sigaction next_sigaction = nullptr;
Write next_write = nullptr;
const char *log_path = nullptr;
void (*program_handlers[NSIG])(int) = {};

__attribute__((constructor)) void look_up()
{
	next_alarm = reinterpret_cast<Alarm>(dlsym(RTLD_NEXT, "alarm"));
	next_sigaction = reinterpret_cast<Sigaction>(dlsym(RTLD_NEXT, "sigaction"));
	next_write = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
	log_path = std::getenv("DEC2BIN_TEST_ALARM_LOG");
}

void note(const char *text, size_t size)
{
	int saved = errno;
	int fd = log_path != nullptr ? open(log_path, O_WRONLY | O_APPEND) : -1;
	if (fd >= 0 && next_write != nullptr) {
		ssize_t written = next_write(fd, text, size);
		static_cast<void>(written);
	}
	if (fd >= 0)
		close(fd);
	errno = saved;
}

// Writes the number's digits from place on, and returns where they end.
char *put_number(char *place, unsigned long long number)
{
	char digits[24] = {};
	size_t count = 0;
	do {
		digits[count++] = static_cast<char>('0' + number % 10);
		number /= 10;
	} while (number != 0 && count < sizeof digits);
	while (count > 0)
		*place++ = digits[--count];
	return place;
}

// A note of a word and its numbers, such as "alarm 1 52000".
template <size_t size>
void note_numbers(const char (&word)[size], unsigned long long first, unsigned long long second,
		  bool with_second)
{
	static_assert(size < 32, "a word of a note");
	char line[80] = {};
	char *end = line;
	for (size_t at = 0; at + 1 < size; at++)
		*end++ = word[at];
	*end++ = ' ';
	end = put_number(end, first);
	if (with_second) {
		*end++ = ' ';
		end = put_number(end, second);
	}
	*end++ = '\n';
	note(line, static_cast<size_t>(end - line));
}

// The nanoseconds that the program has waited for a CPU: the second
// field of /proc/self/schedstat.
unsigned long long cpu_wait()
{
	int saved = errno;
	int fd = open("/proc/self/schedstat", O_RDONLY | O_CLOEXEC);
	char text[96] = {};
	ssize_t size = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
	if (fd >= 0)
		close(fd);
	errno = saved;
	unsigned long long waited = 0;
	ssize_t at = 0;
	while (at < size && text[at] != ' ')
		at++;
	for (at++; at < size && text[at] >= '0' && text[at] <= '9'; at++)
		waited = waited * 10 + static_cast<unsigned long long>(text[at] - '0');
	return waited;
}

extern "C" void signal_entered(int signal)
{
	if (signal == SIGALRM)
		note_numbers("fired", cpu_wait(), 0, false);
	else
		note_numbers("entered", static_cast<unsigned>(signal), 0, false);
	program_handlers[signal](signal);
}

}  // namespace

extern "C" unsigned alarm(unsigned seconds)
{
	note_numbers("alarm", seconds, cpu_wait(), true);
	return next_alarm != nullptr ? next_alarm(seconds) : 0;
}

extern "C" ssize_t write(int fd, const void *text, size_t size)
{
	if (fd == STDERR_FILENO)
		note("report\n", 7);
	if (next_write == nullptr) {
		errno = ENOSYS;
		return -1;
	}
	return next_write(fd, text, size);
}

extern "C" int sigaction(int number, const struct sigaction *action, struct sigaction *old)
{
	if (next_sigaction == nullptr) {
		errno = ENOSYS;
		return -1;
	}
	if (number <= 0 || number >= NSIG || action == nullptr || action->sa_handler == SIG_IGN ||
	    action->sa_handler == SIG_DFL || (action->sa_flags & SA_SIGINFO) != 0)
		return next_sigaction(number, action, old);
	program_handlers[number] = action->sa_handler;
	struct sigaction watched = *action;
	watched.sa_handler = signal_entered;
	return next_sigaction(number, &watched, old);
}
