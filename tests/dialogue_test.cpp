// The dialogue, through the built program: input bytes in, exact output out.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "dialogue.h"
#include "process.h"
#include "runs_dec2bin.h"

namespace {

struct Case {
	std::string name;
	std::string input;
	std::string out;
	int exit_code = 0;
	std::string err;
	Stdin from = Stdin::once;
	Stdout where = Stdout::pipe;
	Signal signal = {};
	int end_signal = 0;  // the signal that ends the run, with no exit code
	// How soon after the signal the run must end.
	std::chrono::milliseconds within = std::chrono::seconds(1);
};

std::ostream &operator<<(std::ostream &os, const Case &c)
{
	return os << c.name;
}

class Dialogue : public RunsDec2bin<testing::TestWithParam<Case>> {};

TEST_P(Dialogue, WritesExactlyTheseLines)
{
	const Case &c = GetParam();
	if ((c.from == Stdin::closed && !stays_closed(0)) ||
	    (c.where == Stdout::closed && !stays_closed(1)))
		GTEST_SKIP() << "a descriptor closed for the program does not stay closed here: "
				"a library preloaded into every program, or the loader of an "
				"emulator, opens it";
	if (c.signal.together_with != 0 &&
	    !takes_first_of_two(c.signal.number, c.signal.together_with))
		GTEST_SKIP() << "two signals pending at once do not reach a program here lowest "
				"number first, as the kernel hands them over: an emulator reorders "
				"or mishandles them";
	if (c.where == Stdout::full_error_pipe && c.end_signal == SIGABRT &&
	    !emulator_abort_note().empty())
		GTEST_SKIP() << "the emulator writes a note of its own on standard error at an "
				"abort, and waits for ever on the full pipe";
	Outcome run = run_dec2bin(c.input, c.where, c.from, c.signal);
	EXPECT_EQ(run.out, c.out);
	EXPECT_EQ(run.err, c.err);
	EXPECT_EQ(run.signal, c.end_signal);
	EXPECT_EQ(run.exit_code, c.exit_code);
	// A signal ends the run at once, even in a blocked write.
	if (c.signal.number != 0 && !c.signal.ignored_by_parent &&
	    c.signal.delay != during_start_up) {
		EXPECT_LT(run.after_signal, c.within);
	}
}

const auto case_name = testing::PrintToStringParamName();

// clang-format off
INSTANTIATE_TEST_SUITE_P(Accepted, Dialogue, testing::Values(
	// Nothing after the accepted answer is read.
	Case{"Thirteen", "13\n99999\n", prompt + report_13, 0, ""},
	Case{"One", "1\n", prompt + report("    1", "000000000000001"), 0, ""},
	Case{"Largest", "32767\n", prompt + report("32767", "111111111111111"), 0, ""},
	Case{"PowerOfTwo", "16384\n", prompt + report("16384", "100000000000000"), 0, ""},
	Case{"PlusSign", "+7\n", prompt + report("    7", "000000000000111"), 0, ""},
	Case{"BlanksIgnored", " 4 2\n", prompt + report("   42", "000000000101010"), 0, ""},
	Case{"CommaEndsField", "7,8\n", prompt + report("    7", "000000000000111"), 0, ""},
	// Neither a sixth digit nor what follows it is read.
	Case{"OnlyFiveColumns", "123456abc\n", prompt + report("12345", "011000000111001"), 0, ""}),
	case_name);
// clang-format on

// Each bad line is followed by "13": one error line, the prompt again, and
// the report for 13 shows that the next attempt read the next line.
std::vector<Case> rejections()
{
	const std::pair<const char *, std::string> bad_lines[] = {
		{"Zero", "0"},
		{"Negative", "-5"},
		{"NegativeWithBlank", "- 5"},
		{"JustTooLarge", "32768"},
		{"FiveNines", "99999"},
		{"EmptyLine", ""},
		{"BlanksOnly", "   "},
		{"LoneMinus", "-"},
		{"LonePlus", "+"},
		{"DigitBeyondField", "      7"},
		{"Letters", "abc"},
		{"TrailingLetter", "12a"},
		{"DecimalPoint", "1.5"},
		{"SignAfterDigit", "5-"},
		{"Tab", "\t5"},
		{"CarriageReturn", "5\r"},
		{"Nul", std::string("5\0", 2)},
		// The rest of a bad line is skipped, not read as the next answer.
		{"BadFieldThenNumber", "1x34567"},
		{"BadCharacterAfterComma", "x,12"},
	};
	const std::string out = prompt + rejected + prompt + report_13;
	std::vector<Case> cases;
	for (const auto &[name, line] : bad_lines)
		cases.push_back({name, line + "\n13\n", out, 0, ""});
	return cases;
}

INSTANTIATE_TEST_SUITE_P(Rejected, Dialogue, testing::ValuesIn(rejections()), case_name);

// clang-format off
INSTANTIATE_TEST_SUITE_P(Attempts, Dialogue, testing::Values(
	Case{"ThreeBadLinesThenGood", "abc\n0\n40000\n13\n",
	     prompt + rejected + prompt + rejected + prompt + rejected + prompt + report_13, 0, ""},
	Case{"UnlimitedAttempts", lines_of("0\n", 5000) + "13\n",
	     lines_of(prompt + rejected, 5000) + prompt + report_13, 0, ""}),
	case_name);
// clang-format on

// End of input: the run ends with one line on standard error and status 1,
// with standard output as far as the dialogue had come.
// clang-format off
INSTANTIATE_TEST_SUITE_P(EndOfInput, Dialogue, testing::Values(
	Case{"NoInput", "", prompt, 1, no_number},
	Case{"AfterBadLines", "abc\n0\n", prompt + rejected + prompt + rejected + prompt, 1, no_number},
	Case{"InsideFieldOfLastLine", "13", prompt, 1, no_number},
	Case{"BlanksInLastLine", "  ", prompt, 1, no_number},
	Case{"AfterFullFieldOfLastLine", "12345", prompt + rejected + prompt, 1, no_number},
	Case{"AfterCommaOfLastLine", "7,", prompt + rejected + prompt, 1, no_number},
	Case{"AfterBadFullFieldOfLastLine", "abcdef", prompt + rejected + prompt, 1, no_number}),
	case_name);
// clang-format on

// A standard input that cannot be read is not taken for its end.
// clang-format off
INSTANTIATE_TEST_SUITE_P(ReadError, Dialogue, testing::Values(
	Case{"StdinClosed", "", prompt, 1, read_error + ": Bad file descriptor\n", Stdin::closed},
	Case{"StdinDirectory", "", prompt, 1, read_error + ": Is a directory\n", Stdin::directory}),
	case_name);
// clang-format on

// Standard output that cannot be written ends the run with status 1 at the
// first line whose write fails: at the end, for output that fits the stream's
// buffer, or in mid-dialogue, even while the input goes on for ever.
const std::string full = write_error + ": No space left on device\n";
const std::string broken = write_error + ": Broken pipe\n";
// clang-format off
INSTANTIATE_TEST_SUITE_P(WriteFailure, Dialogue, testing::Values(
	Case{"FullDevice", "13\n", "", 1, full, Stdin::once, Stdout::dev_full},
	Case{"ClosedStdout", "13\n", "", 1, write_error + ": Bad file descriptor\n", Stdin::once,
	     Stdout::closed},
	Case{"GoneReader", "13\n", "", 1, broken, Stdin::once, Stdout::gone_reader},
	Case{"AfterEndOfInput", "", "", 1, no_number + full, Stdin::once, Stdout::dev_full},
	// Far more than one buffer of output before the answer.
	Case{"LongDialogue", lines_of("0\n", 20000) + "13\n", "", 1, full, Stdin::once,
	     Stdout::dev_full},
	Case{"EndlessInputIntoFullDevice", "abc\n", "", 1, full, Stdin::endless, Stdout::dev_full},
	Case{"EndlessInputIntoGoneReader", "abc\n", "", 1, broken, Stdin::endless,
	     Stdout::gone_reader}),
	case_name);
// clang-format on

// Every ending, with standard output a file opened read-write over longer
// text and standard error appending to a log: no ending cuts either file
// short, each only gains what the program wrote.  A signal's report comes
// at once, and the lines still in the output's buffer are lost.
std::string over_file(const std::string &written)
{
	return written + file_before.substr(std::min(written.size(), file_before.size()));
}

std::string long_dialogue()
{
	return lines_of(prompt + rejected, 300) + prompt + report_13;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Endings, Dialogue, testing::Values(
	Case{"Success", "13\n", over_file(prompt + report_13), 0, log_before, Stdin::once,
	     Stdout::file_and_log},
	Case{"EndOfInput", "abc\n", over_file(prompt + rejected + prompt), 1, log_before + no_number,
	     Stdin::once, Stdout::file_and_log},
	Case{"ReadError", "", over_file(prompt), 1, log_before + read_error + ": Is a directory\n",
	     Stdin::directory, Stdout::file_and_log},
	Case{"WriteError", lines_of("0\n", 300) + "13\n", over_file(long_dialogue().substr(0, file_size_limit)),
	     1, log_before + write_error + ": File too large\n", Stdin::once, Stdout::file_and_log_over_limit}),
	case_name);

// Both streams on one pipe or file, as 2>&1 puts them: a diagnostic comes
// after all that was written before it.
INSTANTIATE_TEST_SUITE_P(MergedStreams, Dialogue, testing::Values(
	Case{"Pipe", "abc\n", prompt + rejected + prompt + no_number, 1, "", Stdin::once,
	     Stdout::merged_pipe},
	Case{"File", "abc\n", prompt + rejected + prompt + no_number, 1, "", Stdin::once,
	     Stdout::merged_file}),
	case_name);
// clang-format on

// A case for each signal that ends a run: the signal's report on standard
// error and its ending, as situation then changes them; situation leaves a
// signal out by returning false.
std::vector<Case> for_each_signal(bool (*situation)(Case &))
{
	std::vector<Case> cases;
	for (const EndingSignal &ending : ending_signals) {
		Case c;
		c.name = ending.name;
		c.signal.number = ending.number;
		c.err = ending.report;
		c.exit_code = ending.aborts ? -1 : 1;
		c.end_signal = ending.aborts ? SIGABRT : 0;
		if (situation(c))
			cases.push_back(c);
	}
	return cases;
}

// At the prompt, with a file and a log handed over: neither loses a byte.
bool signal_at_prompt(Case &c)
{
	c.input = "13\n";
	c.from = Stdin::after_signal;
	c.where = Stdout::file_and_log;
	c.out = file_before;
	c.err = log_before + c.err;
	return true;
}
INSTANTIATE_TEST_SUITE_P(SignalAtPrompt, Dialogue,
			 testing::ValuesIn(for_each_signal(signal_at_prompt)), case_name);

// While the program is blocked writing to a full pipe.
bool blocked_write(Case &c)
{
	c.input = "abc\n";
	c.from = Stdin::endless;
	c.where = Stdout::full_pipe;
	return true;
}
INSTANTIATE_TEST_SUITE_P(BlockedWrite, Dialogue, testing::ValuesIn(for_each_signal(blocked_write)),
			 case_name);

// A signal that the parent ignores, as a supervisor may SIGTERM, or a shell
// SIGINT for a job in the background, stays ignored: the dialogue goes on.
bool ignored_signal(Case &c)
{
	c.input = "13\n";
	c.from = Stdin::after_signal;
	c.signal.ignored_by_parent = true;
	c.out = prompt + report_13;
	c.err = "";
	c.exit_code = 0;
	c.end_signal = 0;
	return true;
}
INSTANTIATE_TEST_SUITE_P(IgnoredSignal, Dialogue,
			 testing::ValuesIn(for_each_signal(ignored_signal)), case_name);

// In the middle of the start-up, once libf2c has opened the files handed
// over and has its own handlers in place, before the program's code runs:
// the program holds the signal back until its handlers take it.
bool signal_at_start_up(Case &c)
{
	c.input = "13\n";
	c.where = Stdout::file_and_log;
	c.signal.delay = during_start_up;
	c.out = file_before;
	c.err = log_before + c.err;
	return true;
}
INSTANTIATE_TEST_SUITE_P(SignalAtStartUp, Dialogue,
			 testing::ValuesIn(for_each_signal(signal_at_start_up)), case_name);

// Two signals that come together give one report, the first one's: sent
// during the start-up, both are pending when the program lets them in.
// The kernel hands pending signals over lowest number first, and SIGTERM
// has the highest, so it comes second here.
bool two_signals(Case &c)
{
	c.input = "13\n";
	c.signal.delay = during_start_up;
	c.signal.together_with = SIGTERM;
	return c.signal.number != SIGTERM;
}
INSTANTIATE_TEST_SUITE_P(TwoSignals, Dialogue, testing::ValuesIn(for_each_signal(two_signals)),
			 case_name);

// With standard error a full pipe, the report cannot be written: the
// signal sent again ends the run at once, well before the report would
// have stopped waiting; sent once, the run ends when it stops waiting.
bool report_blocked(Case &c)
{
	c.input = "13\n";
	c.from = Stdin::after_signal;
	c.where = Stdout::full_error_pipe;
	c.signal.sent_twice = true;
	c.err = "";
	c.within = std::chrono::milliseconds(500);
	return true;
}
INSTANTIATE_TEST_SUITE_P(ReportBlocked, Dialogue,
			 testing::ValuesIn(for_each_signal(report_blocked)), case_name);

// clang-format off
INSTANTIATE_TEST_SUITE_P(ReportBlockedOnce, Dialogue, testing::Values(
	Case{"Termination", "13\n", "", 1, "", Stdin::after_signal, Stdout::full_error_pipe,
	     {SIGTERM}, 0, std::chrono::seconds(2)}),
	case_name);
// clang-format on

}  // namespace
