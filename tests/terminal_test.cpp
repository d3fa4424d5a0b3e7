// dec2bin on a pseudo-terminal, used as a person uses it: wait for the
// prompt, type, read the screen.
#include <gtest/gtest.h>

#include <fcntl.h>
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
#include "terminal.h"
#include "text.h"

namespace {

using namespace std::chrono_literals;

// A terminal shows each line ending as carriage return and line feed.
std::string on_screen(std::string text)
{
	for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
		text.insert(at, 1, '\r');
	return text;
}

using OnTerminal = SkippedWhereLibf2cIsFaulty<>;

TEST_F(OnTerminal, PromptsRejectsAndReports)
{
	Terminal terminal;

	// Nothing is typed before the prompt shows: it must reach the screen
	// while the program waits for the answer.
	ASSERT_TRUE(terminal.wait_for(on_screen(prompt))) << terminal.screen();
	ASSERT_TRUE(terminal.type("abc\r"));
	ASSERT_TRUE(terminal.wait_for(on_screen("abc\n" + rejected + prompt))) << terminal.screen();
	ASSERT_TRUE(terminal.type("13\r"));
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
	ASSERT_TRUE(wait_asleep(terminal.pid(), Asleep::reading_input, hang_limit));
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
	ASSERT_TRUE(wait_asleep(terminal.pid(), Asleep::reading_input, hang_limit));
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
	ASSERT_TRUE(wait_asleep(terminal.pid(), Asleep::reading_input, hang_limit))
		<< "no read of standard input seen in /proc";

	if (!e.keys.empty()) {
		ASSERT_TRUE(terminal.type(e.keys));
	} else {
		kill(terminal.pid(), e.signal);
	}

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
