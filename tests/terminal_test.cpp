// dec2bin on a pseudo-terminal, used as a person uses it: wait for the
// prompt, type, read the screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "child.h"
#include "ending_rules.h"
#include "lines.h"
#include "probes.h"
#include "run.h"
#include "skip_where_libf2c_faulty.h"
#include "text.h"

namespace {

using namespace std::chrono_literals;
constexpr auto patience = hang_limit;

// A terminal shows each line ending as carriage return and line feed.
std::string on_screen(std::string text)
{
	for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
		text.insert(at, 1, '\r');
	return text;
}

class Terminal {
public:
	// In the background, the program runs as a shell's background job
	// would, with SIGTTIN ignored: the terminal answers its read with EIO.
	// With error_fd, standard error goes there instead, as 2>file puts
	// it.  With hang_up_ignored, SIGHUP is ignored, as nohup leaves it.
	explicit Terminal(bool in_background = false, int error_fd = -1,
			  bool hang_up_ignored = false)
	    : child_(start(
		      DEC2BIN_PATH, {"dec2bin"},
		      [in_background, error_fd, hang_up_ignored] {
			      if (error_fd >= 0)
				      use_as(error_fd, 2);
			      prepare(in_background);
			      if (hang_up_ignored)
				      static_cast<void>(std::signal(SIGHUP, SIG_IGN));
		      },
		      [this] { return fork_on_terminal(master_); }))
	{}

	pid_t pid() const { return child_.pid(); }
	const std::string &screen() const { return screen_; }

	// Reads what the program shows until the screen ends with text.
	bool wait_for(const std::string &text)
	{
		auto deadline = std::chrono::steady_clock::now() + patience;
		while (!screen_.ends_with(text)) {
			auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
				deadline - std::chrono::steady_clock::now());
			if (left.count() <= 0 || !read_some(static_cast<int>(left.count())))
				return false;
		}
		return true;
	}

	// Closes the terminal, as a closed window or a dropped line does.
	void hang_up() { master_.reset(); }

	void type(const std::string &keys)
	{
		ASSERT_EQ(write(master_.get(), keys.data(), keys.size()),
			  static_cast<ssize_t>(keys.size()));
	}

	// Waits for the program to end; the wait status, or -1 when it did not.
	int wait_exit()
	{
		auto deadline = std::chrono::steady_clock::now() + patience;
		while (status_ < 0 && std::chrono::steady_clock::now() < deadline) {
			read_some(10);  // keep the terminal drained
			status_ = child_.poll();
		}
		// What the program wrote just before it ended may still be on
		// its way; the terminal reports EIO once all of it is read.
		while (status_ >= 0 && read_some(100)) {
		}
		return status_;
	}

private:
	// Forks a child on a new terminal, whose master end master then holds.
	static pid_t fork_on_terminal(Fd &master)
	{
		int fd = -1;
		pid_t forked = forkpty(&fd, nullptr, nullptr, nullptr);
		master = Fd(fd);
		return forked;
	}

	// In the child, on the terminal.
	static void prepare(bool in_background)
	{
		// The keys' signals act as in a shell's foreground, however the
		// tests were started.
		give_foreground_signals();
		if (!in_background)
			return;
		// The session leader waits, as a shell does, and passes on the
		// job's exit status.
		pid_t job = fork();
		if (job > 0) {
			int status = 0;
			_exit(waitpid(job, &status, 0) == job && WIFEXITED(status)
				      ? WEXITSTATUS(status)
				      : 127);
		}
		setpgid(0, 0);
		static_cast<void>(std::signal(SIGTTIN, SIG_IGN));
	}

	// Reads what the program shows within the time; false at EIO, once
	// the program has closed the terminal.  Once the terminal is closed,
	// poll only waits.
	bool read_some(int timeout_ms)
	{
		pollfd p = {master_.get(), POLLIN, 0};
		return poll(&p, 1, timeout_ms) > 0 && ::read_some(master_.get(), screen_);
	}

	// The terminal's master end, closed after the child is killed.
	Fd master_;
	Child child_;
	int status_ = -1;
	std::string screen_;
};

using OnTerminal = SkippedWhereLibf2cIsFaulty<>;

TEST_F(OnTerminal, PromptsRejectsAndReports)
{
	Terminal terminal;

	// Nothing is typed before the prompt shows: it must reach the screen
	// while the program waits for the answer.
	ASSERT_TRUE(terminal.wait_for(on_screen(prompt))) << terminal.screen();
	terminal.type("abc\r");
	ASSERT_TRUE(terminal.wait_for(on_screen("abc\n" + rejected + prompt))) << terminal.screen();
	terminal.type("13\r");
	ASSERT_TRUE(terminal.wait_for(on_screen("13\n" + report_13))) << terminal.screen();

	EXPECT_TRUE(testing::ExitedWithCode(0)(terminal.wait_exit()));
	EXPECT_EQ(terminal.screen(),
		  on_screen(prompt + "abc\n" + rejected + prompt + "13\n" + report_13));
}

TEST_F(OnTerminal, ReadRefusedByTheTerminalIsAReadError)
{
	Terminal terminal(/*in_background=*/true);
	const Finish refused =
		finish_of({.reached = Reached::failed_read, .read_reason = "Input/output error"});
	EXPECT_TRUE(testing::ExitedWithCode(refused.exit_code)(terminal.wait_exit()));
	EXPECT_EQ(terminal.screen(), on_screen(prompt + refused.err));
}

// A closed terminal hangs up: the program's read fails and SIGHUP is sent.
// Which of the two the program meets first is the kernel's choice: it ends
// in one of the ways the model gives, at once, and standard error, on a
// file that outlives the terminal, shows which.
TEST_F(OnTerminal, ClosedWhileWaiting)
{
	TextFile errors("");
	Fd error_fd = errors.open(O_WRONLY | O_TRUNC);
	Terminal terminal(/*in_background=*/false, error_fd.get());
	ASSERT_TRUE(terminal.wait_for(on_screen(prompt))) << terminal.screen();
	ASSERT_TRUE(wait_asleep(terminal.pid(), Asleep::reading_input, patience));
	terminal.hang_up();
	int status = terminal.wait_exit();
	ASSERT_GE(status, 0) << "the program did not end";
	const std::string err = errors.text();
	bool allowed = false;
	for (const HangUp &e : hang_up_endings())
		allowed = allowed ||
			  (err == e.err &&
			   (e.end_signal != 0 ? testing::KilledBySignal(e.end_signal)(status)
					      : testing::ExitedWithCode(e.exit_code)(status)));
	EXPECT_TRUE(allowed) << "wait status " << status << ", standard error "
			     << testing::PrintToString(err);
}

// Where SIGHUP is ignored, the closed terminal's read error alone ends the
// run: the read that waits fails, and those after it give end of file, so
// the reason is that first read's.
TEST_F(OnTerminal, ClosedWhileWaitingWithHangUpIgnored)
{
	TextFile errors("");
	Fd error_fd = errors.open(O_WRONLY | O_TRUNC);
	Terminal terminal(/*in_background=*/false, error_fd.get(), /*hang_up_ignored=*/true);
	ASSERT_TRUE(terminal.wait_for(on_screen(prompt))) << terminal.screen();
	ASSERT_TRUE(wait_asleep(terminal.pid(), Asleep::reading_input, patience));
	terminal.hang_up();
	const HangUp read_failed = hang_up_endings().front();
	EXPECT_TRUE(testing::ExitedWithCode(read_failed.exit_code)(terminal.wait_exit()));
	EXPECT_EQ(errors.text(), read_failed.err);
}

// How a run can end while the program waits for an answer, and what the
// screen then shows: the program's report after the echo of the key.
struct WaitEnding {
	const char *name = "";
	std::string keys;  // typed at the prompt, or "" for none
	std::string echo;  // what the terminal shows of them
	int signal = 0;    // what they send, or what the test sends
};

std::ostream &operator<<(std::ostream &os, const WaitEnding &e)
{
	return os << e.name;
}

class WhileWaiting : public SkippedWhereLibf2cIsFaulty<testing::TestWithParam<WaitEnding>> {};

// The screen shows the program's report, as the model gives it, after the
// echo of the key.
TEST_P(WhileWaiting, EndsWithTheReportAndStatus)
{
	const WaitEnding &e = GetParam();
	const Ending ending = ending_of({}, {{e.signal, Comes::in_dialogue}});
	Terminal terminal;
	ASSERT_TRUE(terminal.wait_for(on_screen(prompt))) << terminal.screen();
	// The prompt reaches the screen during the program's write: signal
	// only once the program sleeps in the read of the answer.
	ASSERT_TRUE(wait_asleep(terminal.pid(), Asleep::reading_input, patience))
		<< "no read of standard input seen in /proc";

	if (!e.keys.empty())
		terminal.type(e.keys);
	else
		kill(terminal.pid(), e.signal);

	int status = terminal.wait_exit();
	ASSERT_GE(status, 0) << "the program did not end";
	std::string wanted = on_screen(prompt + e.echo + ending.report);
	if (ending.end_signal != 0) {
		EXPECT_TRUE(testing::KilledBySignal(ending.end_signal)(status)) << status;
		if (ending.end_signal == SIGABRT)
			wanted += on_screen(emulator_abort_note());
	} else {
		EXPECT_TRUE(testing::ExitedWithCode(ending.exit_code)(status)) << status;
	}
	EXPECT_EQ(terminal.screen(), wanted);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(OnTerminal, WhileWaiting, testing::Values(
	// The terminal's interrupt character sends SIGINT.
	WaitEnding{.name = "CtrlC", .keys = "\003", .echo = "^C", .signal = SIGINT},
	WaitEnding{.name = "TerminationRequest", .signal = SIGTERM},
	// The quit character sends SIGQUIT.
	WaitEnding{.name = "CtrlBackslash", .keys = "\034", .echo = "^\\", .signal = SIGQUIT},
	WaitEnding{.name = "HangUp", .signal = SIGHUP}),
	testing::PrintToStringParamName());
// clang-format on

}  // namespace
