#include "probes.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child.h"
#include "run.h"
#include "text.h"
#include "trace.h"

bool stays_closed(int fd)
{
	Child child = start(LAUNCH_CHECK_PATH, {"launch_check", "closed", std::to_string(fd)},
			    [fd] { close(fd); });
	int status = child.wait();
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool takes_first_of_two(int first, int second)
{
	int status = 0;
	std::string written = output_of(
		1, status, LAUNCH_CHECK_PATH,
		{"launch_check", "first-of", std::to_string(first), std::to_string(second)});
	const char wanted[] = {static_cast<char>('0' + first / 10),
			       static_cast<char>('0' + first % 10), '\n', '\0'};
	return WIFEXITED(status) && WEXITSTATUS(status) == 0 && written == wanted;
}

namespace {

// A mask of signals that /proc gives of the process, by its name there:
// SigPnd, ShdPnd or SigBlk; 0 once the process has gone.
std::uint64_t status_mask(pid_t pid, const std::string &name)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	for (std::string line; std::getline(status, line);)
		if (line.starts_with(name + ":"))
			return std::stoull(line.substr(name.size() + 1), nullptr, 16);
	return 0;
}

}  // namespace

bool keeps_blocked_pending(int number)
{
	// qemu-user ends a program that blocks SIGFPE by SIGSEGV when it is
	// sent one, at a moment of its own, which the run below can miss
	// under load: in a cross build, whose programs an emulator runs, the
	// answer is no, the same every time.
	if (cross_built && number == SIGFPE)
		return false;
	Pipe in = make_pipe();
	Child child =
		start(LAUNCH_CHECK_PATH, {"launch_check", "blocked", std::to_string(number)}, [&] {
			sigset_t blocked;
			sigemptyset(&blocked);
			sigaddset(&blocked, number);
			sigprocmask(SIG_SETMASK, &blocked, nullptr);
			use_as(in.read_end.get(), 0);
		});
	in.read_end.reset();
	if (!wait_asleep(child.pid(), Asleep::reading_input, hang_limit))
		return false;
	kill(child.pid(), number);
	// The input ends once the signal has been dealt with: taken by the
	// process, as an emulator takes every signal, which then keeps it
	// pending for the program or mishandles it; or held pending by the
	// kernel while the process sleeps in its read.  Its end then says
	// which: the child sees the signal pending, or not, or it has died.
	// No time decides: the bound only catches a hang.
	const auto bit = 1ULL << (number - 1);
	const auto deadline = std::chrono::steady_clock::now() + hang_limit;
	while (child.poll() < 0 && std::chrono::steady_clock::now() < deadline) {
		std::uint64_t pending =
			status_mask(child.pid(), "SigPnd") | status_mask(child.pid(), "ShdPnd");
		if ((pending & bit) == 0)
			break;
		if ((status_mask(child.pid(), "SigBlk") & bit) != 0 &&
		    asleep(child.pid(), Asleep::reading_input))
			break;
		usleep(1000);
	}
	in.write_end.reset();
	int status = child.wait();
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool strace_sees_own_calls()
{
	// Known to the analyser in each build, empty in one that found no strace.
	// cppcheck-suppress knownConditionTrueFalse
	if (strace_path().empty())
		return false;
	TextFile trace("");
	Child child = start(strace_path().c_str(),
			    {"strace", "-qqq", "-o", trace.path(), LAUNCH_CHECK_PATH, "first-of",
			     std::to_string(SIGINT), std::to_string(SIGTERM)},
			    [] {
				    int null = open("/dev/null", O_WRONLY);
				    use_as(null, 1);
			    });
	int status = child.wait();
	bool seen = false;
	Trace traced = trace_at(trace.path());
	for (const Call &call : traced.calls)
		seen = seen || call.line.starts_with("rt_sigprocmask(SIG_BLOCK, [INT TERM]");
	return WIFEXITED(status) && seen;
}

const std::string &libf2c_fault()
{
	static const std::string fault = [] {
		const std::string wanted = file_text(LIBF2C_PROBE_EXPECTED);
		int status = 0;
		std::string written = output_of(1, status, LIBF2C_PROBE_PATH, {"libf2c_probe"});
		auto shown = [](std::string records) {
			std::replace(records.begin(), records.end(), '\n', '|');
			return "\"" + records + "\"";
		};
		const std::string see = "; see doc/libf2c2-off_t.md";
		// Each way the probe can fail has words of its own: tools/cross-build
		// tells the known fault by them.
		if (WIFSIGNALED(status))
			return "libf2c's probe was ended by " + signal_name(WTERMSIG(status)) +
			       ", having written " + shown(written) + see;
		if (WEXITSTATUS(status) == 127 && written.empty())
			return std::string(
				"libf2c's probe could not be started (status 127): it was not "
				"built, or this machine cannot run it");
		if (WEXITSTATUS(status) != 0)
			return "libf2c's probe exited with status " +
			       std::to_string(WEXITSTATUS(status)) + ", having written " +
			       shown(written) + see;
		if (written != wanted)
			return "libf2c writes the fields of a record out of place: the records " +
			       shown(wanted) + " came out as " + shown(written) + see;
		return std::string();
	}();
	return fault;
}
