// The dialogue, through the built program: input bytes in, exact output out.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "dialogue.h"
#include "process.h"

namespace {

struct Case {
	const char *name = "";
	std::string input;
	std::string out;
	int exit_code = 0;
	std::string err;
	Stdin from = Stdin::once;
	Stdout where = Stdout::pipe;
	Signal signal = {};
	int end_signal = 0;  // the signal that ends the run, with no exit code
};

std::ostream &operator<<(std::ostream &os, const Case &c)
{
	return os << c.name;
}

class Dialogue : public testing::TestWithParam<Case> {};

TEST_P(Dialogue, WritesExactlyTheseLines)
{
	const Case &c = GetParam();
	if ((c.from == Stdin::closed && !stays_closed(0)) ||
	    (c.where == Stdout::closed && !stays_closed(1)))
		GTEST_SKIP() << "a descriptor closed for the program does not stay closed here: "
				"a library preloaded into every program opens it";
	Outcome run = run_dec2bin(c.input, c.where, c.from, c.signal);
	EXPECT_EQ(run.out, c.out);
	EXPECT_EQ(run.err, c.err);
	EXPECT_EQ(run.signal, c.end_signal);
	EXPECT_EQ(run.exit_code, c.exit_code);
	// A signal ends the run at once, even in a blocked write.
	if (c.signal.number != 0 && !c.signal.ignored_by_parent) {
		EXPECT_LT(run.after_signal, std::chrono::seconds(1));
	}
}

std::string name_of(const testing::TestParamInfo<Case> &info)
{
	return info.param.name;
}

std::string lines_of(const std::string &line, int count)
{
	std::string text;
	for (int n = 0; n < count; n++)
		text += line;
	return text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Accepted, Dialogue, testing::Values(
	Case{"Thirteen", "13\n", prompt + report_13, 0, ""},
	Case{"One", "1\n", prompt + report("    1", "000000000000001"), 0, ""},
	Case{"Largest", "32767\n", prompt + report("32767", "111111111111111"), 0, ""},
	Case{"PowerOfTwo", "16384\n", prompt + report("16384", "100000000000000"), 0, ""},
	Case{"PlusSign", "+7\n", prompt + report("    7", "000000000000111"), 0, ""},
	Case{"BlanksBetweenDigits", " 4 2\n", prompt + report("   42", "000000000101010"), 0, ""},
	Case{"BlanksEverywhere", "1 2 3\n", prompt + report("  123", "000000001111011"), 0, ""},
	Case{"CommaEndsField", "7,8\n", prompt + report("    7", "000000000000111"), 0, ""},
	Case{"OnlyFiveColumns", "123456\n", prompt + report("12345", "011000000111001"), 0, ""},
	Case{"RestOfLineIgnored", "12345abc\n", prompt + report("12345", "011000000111001"), 0, ""},
	Case{"InputAfterAnswerIgnored", "13\n99999\n", prompt + report_13, 0, ""}),
	name_of);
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

INSTANTIATE_TEST_SUITE_P(Rejected, Dialogue, testing::ValuesIn(rejections()), name_of);

// clang-format off
INSTANTIATE_TEST_SUITE_P(Attempts, Dialogue, testing::Values(
	Case{"ThreeBadLinesThenGood", "abc\n0\n40000\n13\n",
	     prompt + rejected + prompt + rejected + prompt + rejected + prompt + report_13, 0, ""},
	Case{"UnlimitedAttempts", lines_of("0\n", 5000) + "13\n",
	     lines_of(prompt + rejected, 5000) + prompt + report_13, 0, ""}),
	name_of);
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
	name_of);
// clang-format on

// A standard input that cannot be read is not taken for its end.
// clang-format off
INSTANTIATE_TEST_SUITE_P(ReadError, Dialogue, testing::Values(
	Case{"StdinClosed", "", prompt, 1, read_error + ": Bad file descriptor\n", Stdin::closed},
	Case{"StdinDirectory", "", prompt, 1, read_error + ": Is a directory\n", Stdin::directory}),
	name_of);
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
	name_of);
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

const Signal sigint = {SIGINT};
const Signal sigterm = {SIGTERM};
const Signal sigquit = {SIGQUIT};
// clang-format off
INSTANTIATE_TEST_SUITE_P(Endings, Dialogue, testing::Values(
	Case{"Success", "13\n", over_file(prompt + report_13), 0, log_before, Stdin::once,
	     Stdout::file_and_log},
	Case{"EndOfInput", "abc\n", over_file(prompt + rejected + prompt), 1, log_before + no_number,
	     Stdin::once, Stdout::file_and_log},
	Case{"ReadError", "", over_file(prompt), 1, log_before + read_error + ": Is a directory\n",
	     Stdin::directory, Stdout::file_and_log},
	Case{"WriteError", lines_of("0\n", 300) + "13\n", over_file(long_dialogue().substr(0, file_size_limit)),
	     1, log_before + write_error + ": File too large\n", Stdin::once, Stdout::file_and_log_over_limit},
	Case{"Interrupt", "", file_before, 1, log_before + interrupted, Stdin::waiting,
	     Stdout::file_and_log, sigint},
	Case{"Termination", "", file_before, 1, log_before + terminated, Stdin::waiting,
	     Stdout::file_and_log, sigterm},
	Case{"Quit", "", file_before, -1, log_before + quit, Stdin::waiting,
	     Stdout::file_and_log, sigquit, SIGABRT}),
	name_of);

// A signal that comes while the program is blocked writing to a full pipe.
INSTANTIATE_TEST_SUITE_P(BlockedWrite, Dialogue, testing::Values(
	Case{"Interrupt", "abc\n", "", 1, interrupted, Stdin::endless, Stdout::full_pipe, sigint},
	Case{"Termination", "abc\n", "", 1, terminated, Stdin::endless, Stdout::full_pipe, sigterm},
	Case{"Quit", "abc\n", "", -1, quit, Stdin::endless, Stdout::full_pipe, sigquit, SIGABRT}),
	name_of);

// A signal that the parent ignores, as a supervisor may SIGTERM, or a shell
// SIGINT for a job in the background, stays ignored: the run goes on to the
// end of its input.
INSTANTIATE_TEST_SUITE_P(IgnoredSignal, Dialogue, testing::Values(
	Case{"Interrupt", "", prompt, 1, no_number, Stdin::waiting, Stdout::pipe, {SIGINT, once_asleep, true}},
	Case{"Termination", "", prompt, 1, no_number, Stdin::waiting, Stdout::pipe, {SIGTERM, once_asleep, true}},
	Case{"Quit", "", prompt, 1, no_number, Stdin::waiting, Stdout::pipe, {SIGQUIT, once_asleep, true}}),
	name_of);

// Both streams on one pipe or file, as 2>&1 puts them: a diagnostic comes
// after all that was written before it.
INSTANTIATE_TEST_SUITE_P(MergedStreams, Dialogue, testing::Values(
	Case{"Pipe", "abc\n", prompt + rejected + prompt + no_number, 1, "", Stdin::once,
	     Stdout::merged_pipe},
	Case{"File", "abc\n", prompt + rejected + prompt + no_number, 1, "", Stdin::once,
	     Stdout::merged_file}),
	name_of);
// clang-format on

}  // namespace
