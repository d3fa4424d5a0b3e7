// The dialogue, through the built program: input bytes in, exact output out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "answers.h"
#include "beside.h"
#include "decisions.h"
#include "ending_rules.h"
#include "lines.h"
#include "probes.h"
#include "run.h"
#include "signal_runs.h"
#include "skip_where_libf2c_faulty.h"
#include "text.h"

namespace {

using std::chrono::milliseconds;

class Dialogue : public SkippedWhereLibf2cIsFaulty<testing::TestWithParam<Case>> {};

// Defined after the tests.
std::string premise_broken(const Case &c);
Case as_noted(Case c, const Outcome &run);

TEST_P(Dialogue, WritesExactlyTheseLines)
{
	const Case &row = unsignalled(GetParam()) ? case_without_signals(GetParam()) : GetParam();
	std::string premise = premise_broken(row);
	if (!premise.empty())
		GTEST_SKIP() << premise;
	Outcome run = run_dec2bin(row.input, row.launch, row.signals);
	const Case c = as_noted(row, run);
	EXPECT_EQ(run.out, c.out);
	// Where another writer may take the room of the report, it may be lost.
	if (c.report_may_be_lost)
		EXPECT_THAT(run.err, testing::AnyOf(testing::Eq(c.err), testing::IsEmpty()));
	else
		EXPECT_EQ(run.err, c.err);
	EXPECT_EQ(run.signal, c.end_signal);
	EXPECT_EQ(run.exit_code, c.exit_code);
	if (c.launch.input == Input::file) {
		EXPECT_EQ(run.input_left, c.input_kept) << "what standard input's file keeps";
	}
	// Where the reference can be built and the two held to each other,
	// beside it too; EveryField says why it cannot be.
	if (reference_missing().empty() && incomparable(c.launch, c.signals).empty()) {
		EXPECT_EQ(differences_from_reference(c.input, c.launch), "")
			<< "beside the reference";
	}
	if (c.signals.when == When::never)
		return;
	// Whether the run waited for the report's alarm, from the notes of a
	// library preloaded into it, whatever the machine's load; the time
	// after the deciding signal only says more.
	std::string what = "; it ended with status " + std::to_string(run.exit_code) + ", signal " +
			   std::to_string(run.signal) + ", standard error " +
			   testing::PrintToString(run.err);
	if (c.timed_from != Sent::none) {
		bool first = c.timed_from == Sent::first;
		milliseconds after = first ? run.after_first : run.after_second;
		what += ", " + std::to_string(after.count()) + " ms after the " +
			(first ? "first" : "second") + " signal was sent";
		EXPECT_GE(after, c.not_before)
			<< "it did not wait for standard error's reader" << what;
	}
	EXPECT_EQ(run.alarms, alarms_taken(c.handled))
		<< "the alarms the program took, in seconds" << what;
	if (c.may_wait_for_alarm)
		return;
	bool fired = run.alarms_fired > c.own_alarms;
	EXPECT_EQ(fired, c.waits_for_alarm)
		<< (fired ? "the report's alarm fired: the run waited for it"
			  : "the report's alarm did not fire: the run did not wait for it")
		<< what;
}

const auto case_name = testing::PrintToStringParamName();

const Launch file_and_log = {.output = Output::file, .error_output = ErrorOutput::log};

// How the dialogue stops, for the model (ending_rules.h).
const DialogueEnd input_ended = {.reached = Reached::end_of_input};
DialogueEnd read_failed(const std::string &reason)
{
	return {.reached = Reached::failed_read, .read_reason = reason};
}
constexpr WriteFails in_a_line = WriteFails::in_a_line;
constexpr WriteFails at_the_flush = WriteFails::at_the_flush;
constexpr WriteFails at_the_close = WriteFails::at_the_close;
DialogueEnd write_failed(WriteFails where, const std::string &reason,
			 Reached reached = Reached::accepted)
{
	return {.reached = reached, .write_fails = where, .write_reason = reason};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Accepted, Dialogue, testing::Values(
	// Nothing after the accepted answer is read.
	Case{.name = "Thirteen", .input = "13\n99999\n", .out = prompt + report_13},
	Case{.name = "One", .input = "1\n", .out = prompt + report("    1", "000000000000001")},
	Case{.name = "Largest", .input = "32767\n", .out = prompt + report("32767", "111111111111111")},
	Case{.name = "PowerOfTwo", .input = "16384\n", .out = prompt + report("16384", "100000000000000")},
	Case{.name = "PlusSign", .input = "+7\n", .out = prompt + report("    7", "000000000000111")},
	Case{.name = "BlanksIgnored", .input = " 4 2\n", .out = prompt + report("   42", "000000000101010")},
	Case{.name = "CommaEndsField", .input = "7,8\n", .out = prompt + report("    7", "000000000000111")},
	// Neither a sixth digit nor what follows it is read.
	Case{.name = "OnlyFiveColumns", .input = "123456abc\n",
	     .out = prompt + report("12345", "011000000111001")},
	// A blank or a sign pushes the fifth digit out of the field.
	Case{.name = "BlankBeforeFiveDigits", .input = " 32767\n",
	     .out = prompt + report(" 3276", "000110011001100")},
	Case{.name = "SignBeforeFiveDigits", .input = "+32767\n",
	     .out = prompt + report(" 3276", "000110011001100")}),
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
		cases.push_back({.name = name, .input = line + "\n13\n", .out = out});
	return cases;
}

INSTANTIATE_TEST_SUITE_P(Rejected, Dialogue, testing::ValuesIn(rejections()), case_name);

// clang-format off
INSTANTIATE_TEST_SUITE_P(Attempts, Dialogue, testing::Values(
	Case{.name = "ThreeBadLinesThenGood", .input = "abc\n0\n40000\n13\n",
	     .out = prompt + rejected + prompt + rejected + prompt + rejected + prompt + report_13},
	Case{.name = "UnlimitedAttempts", .input = lines_of("0\n", 5000) + "13\n",
	     .out = lines_of(prompt + rejected, 5000) + prompt + report_13}),
	case_name);
// clang-format on

// End of input: the run ends with one line on standard error and status 1,
// with standard output as far as the dialogue had come.
// clang-format off
INSTANTIATE_TEST_SUITE_P(EndOfInput, Dialogue, testing::Values(
	Case{.name = "NoInput", .input = "", .out = prompt, .dialogue_end = input_ended},
	Case{.name = "AfterBadLines", .input = "abc\n0\n",
	     .out = prompt + rejected + prompt + rejected + prompt, .dialogue_end = input_ended},
	Case{.name = "InsideFieldOfLastLine", .input = "13", .out = prompt, .dialogue_end = input_ended},
	Case{.name = "BlanksInLastLine", .input = "  ", .out = prompt, .dialogue_end = input_ended},
	Case{.name = "AfterFullFieldOfLastLine", .input = "12345", .out = prompt + rejected + prompt, .dialogue_end = input_ended},
	Case{.name = "AfterCommaOfLastLine", .input = "7,", .out = prompt + rejected + prompt, .dialogue_end = input_ended},
	Case{.name = "AfterBadFullFieldOfLastLine", .input = "abcdef",
	     .out = prompt + rejected + prompt, .dialogue_end = input_ended}),
	case_name);

// A standard input that cannot be read is not taken for its end: nor is one
// in non-blocking mode that has nothing to give yet, as for cat.  The
// reason is the failing read's, where the program makes it, at the start
// of a line, even where the same read made again does not fail.  Inside a
// line, where libf2c makes the read, it is known only where the same read
// fails again; otherwise the line ends before it.
INSTANTIATE_TEST_SUITE_P(ReadError, Dialogue, testing::Values(
	Case{.name = "StdinClosed", .out = prompt, .dialogue_end = read_failed("Bad file descriptor"),
	     .launch = {.input = Input::closed}},
	Case{.name = "StdinDirectory", .out = prompt, .dialogue_end = read_failed("Is a directory"),
	     .launch = {.input = Input::directory}},
	Case{.name = "NonBlockingEmpty", .out = prompt,
	     .dialogue_end = read_failed("Resource temporarily unavailable"),
	     .launch = {.input = Input::empty_nonblocking}},
	Case{.name = "ReasonOfFirstRead", .input = "13\n", .out = prompt,
	     .dialogue_end = read_failed("Is a directory"),
	     .launch = {.preloaded = {FAILING_FIRST_READ_LIBRARY}}},
	Case{.name = "ReasonUnknown", .input = "13\n", .out = prompt, .dialogue_end = read_failed(""),
	     .launch = {.preloaded = {FAILING_SECOND_READ_LIBRARY}}},
	Case{.name = "ReasonUnknownAtEnd", .input = "1", .out = prompt, .dialogue_end = read_failed(""),
	     .launch = {.preloaded = {FAILING_SECOND_READ_LIBRARY}}}),
	case_name);
// clang-format on

// Standard output that cannot be written ends the run with status 1 at the
// first line whose write fails: at the end, for output that fits the stream's
// buffer, or in mid-dialogue, even while the input goes on for ever; and so
// does a close of standard output that fails, as an NFS file's can.
const std::string full = "No space left on device";
const std::string broken = "Broken pipe";
// clang-format off
INSTANTIATE_TEST_SUITE_P(WriteFailure, Dialogue, testing::Values(
	Case{.name = "FullDevice", .input = "13\n", .dialogue_end = write_failed(at_the_flush, full),
	     .launch = {.output = Output::dev_full}},
	Case{.name = "ClosedStdout", .input = "13\n",
	     .dialogue_end = write_failed(at_the_flush, "Bad file descriptor"),
	     .launch = {.output = Output::closed}},
	Case{.name = "GoneReader", .input = "13\n", .dialogue_end = write_failed(at_the_flush, broken),
	     .launch = {.output = Output::gone_reader}},
	Case{.name = "AfterEndOfInput", .input = "",
	     .dialogue_end = write_failed(at_the_flush, full, Reached::end_of_input),
	     .launch = {.output = Output::dev_full}},
	// Far more than one buffer of output before the answer.
	Case{.name = "LongDialogue", .input = lines_of("0\n", 20000) + "13\n",
	     .dialogue_end = write_failed(in_a_line, full), .launch = {.output = Output::dev_full}},
	Case{.name = "EndlessInputIntoFullDevice", .input = "abc\n",
	     .dialogue_end = write_failed(in_a_line, full),
	     .launch = {.input = Input::endless, .output = Output::dev_full}},
	Case{.name = "EndlessInputIntoGoneReader", .input = "abc\n",
	     .dialogue_end = write_failed(in_a_line, broken),
	     .launch = {.input = Input::endless, .output = Output::gone_reader}},
	Case{.name = "FailedClose", .input = "13\n", .out = prompt + report_13,
	     .dialogue_end = write_failed(at_the_close, "Input/output error"),
	     .launch = {.preloaded = {FAILING_CLOSE_LIBRARY}}},
	// The first failure's reason is the one reported.
	Case{.name = "FullDeviceThenFailedClose", .input = "13\n",
	     .dialogue_end = write_failed(at_the_flush, full),
	     .launch = {.output = Output::dev_full, .preloaded = {FAILING_CLOSE_LIBRARY}}}),
	case_name);
// clang-format on

// Every ending, with standard output a file opened read-write over longer
// text and standard error appending to a log: no ending cuts either file
// short, each only gains what the program wrote.  A signal's report comes
// at once, and the lines still in the output's buffer are lost.

std::string long_dialogue()
{
	return lines_of(prompt + rejected, 300) + prompt + report_13;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Endings, Dialogue, testing::Values(
	Case{.name = "Success", .input = "13\n", .out = prompt + report_13, .launch = file_and_log},
	Case{.name = "EndOfInput", .input = "abc\n", .out = prompt + rejected + prompt,
	     .dialogue_end = input_ended, .launch = file_and_log},
	Case{.name = "ReadError", .out = prompt, .dialogue_end = read_failed("Is a directory"),
	     .launch = {.input = Input::directory, .output = Output::file, .error_output = ErrorOutput::log}},
	Case{.name = "WriteError", .input = lines_of("0\n", 300) + "13\n",
	     .out = long_dialogue().substr(0, file_size_limit),
	     .dialogue_end = write_failed(in_a_line, "File too large"),
	     .launch = {.output = Output::file, .error_output = ErrorOutput::log, .size_limited = true}}),
	case_name);

// Both streams on one pipe or file, as 2>&1 puts them: a diagnostic comes
// after all that was written before it.
INSTANTIATE_TEST_SUITE_P(MergedStreams, Dialogue, testing::Values(
	Case{.name = "Pipe", .input = "abc\n", .out = prompt + rejected + prompt,
	     .dialogue_end = input_ended, .launch = {.error_output = ErrorOutput::with_output}},
	Case{.name = "File", .input = "abc\n", .out = prompt + rejected + prompt, .dialogue_end = input_ended,
	     .launch = {.output = Output::new_file, .error_output = ErrorOutput::with_output}}),
	case_name);
// clang-format on

// A standard input that is a file is left just after the last line that
// the dialogue read, however far its buffer read, for the next command
// that reads it.
const std::string answers_and_rest = "abc\n13\n7\n";
INSTANTIATE_TEST_SUITE_P(
	InputKept, Dialogue,
	testing::Values(Case{.name = "Accepted",
			     .input = answers_and_rest,
			     .out = prompt + rejected + prompt + report_13,
			     .launch = {.input = Input::file}},
			Case{.name = "PastTheFirstBuffer",
			     .input = lines_of("x\n", 3000) + "13\nrest\n",
			     .out = lines_of(prompt + rejected, 3000) + prompt + report_13,
			     .launch = {.input = Input::file}},
			Case{.name = "EndOfInput",
			     .input = "abc\n",
			     .out = prompt + rejected + prompt,
			     .dialogue_end = input_ended,
			     .launch = {.input = Input::file}},
			Case{.name = "WriteError",
			     .input = answers_and_rest,
			     .dialogue_end = write_failed(at_the_flush, full),
			     .launch = {.input = Input::file, .output = Output::dev_full}},
			Case{.name = "ReadError",
			     .input = answers_and_rest,
			     .out = prompt,
			     .dialogue_end = read_failed("Is a directory"),
			     .launch = {.input = Input::file,
					.preloaded = {FAILING_FIRST_READ_LIBRARY}}}),
	case_name);

// The next command of a shell script gets the rest of the file, after a
// write error too; a pipe, which cannot take back what the program read,
// keeps nothing, and that is no failure.  "$0" is dec2bin.
struct NextCommand {
	const char *name = "";
	std::string script;
	Input input = Input::file;
	std::string out, err;  // of dec2bin's runs to /dev/null, and of the commands after
	int exit_code = 0;
};

std::ostream &operator<<(std::ostream &os, const NextCommand &n)
{
	return os << n.name;
}

class InputLeft : public SkippedWhereLibf2cIsFaulty<testing::TestWithParam<NextCommand>> {};

TEST_P(InputLeft, ToTheNextCommand)
{
	const NextCommand &n = GetParam();
	Outcome run = run_dec2bin(answers_and_rest,
				  {.input = n.input, .run_under = {"/bin/sh", "-c", n.script}});
	EXPECT_EQ(run.out, n.out);
	EXPECT_EQ(run.err, n.err);
	EXPECT_EQ(run.exit_code, n.exit_code);
}

const DialogueEnd accepted = {};
const std::string rest =
	input_kept(answers_and_rest, accepted, transcript_of(answers_and_rest).out);
INSTANTIATE_TEST_SUITE_P(
	Shell, InputLeft,
	testing::Values(
		NextCommand{.name = "TwoRunsOnOneFile",
			    .script = "\"$0\" >/dev/null && \"$0\"",
			    .out = transcript_of(rest).out},
		NextCommand{.name = "RestToCat", .script = "\"$0\" >/dev/null; cat", .out = rest},
		NextCommand{.name = "RestToCatAfterWriteError",
			    .script = "\"$0\" >/dev/full; cat",
			    .out = rest,
			    .err = finish_of(write_failed(at_the_flush, full)).err},
		NextCommand{
			.name = "Pipe", .script = "\"$0\" >/dev/null; cat", .input = Input::once}),
	case_name);

// At the prompt, with a file and a log handed over: neither loses a byte.
const Situation at_prompt = {.run = {.into_file_and_log = true}};
INSTANTIATE_TEST_SUITE_P(SignalAtPrompt, Dialogue, testing::ValuesIn(cases_of(at_prompt)),
			 case_name);

// In the middle of the start-up, once libf2c has opened the files handed
// over and has its own handlers in place, before the program's code runs:
// the program holds the signal back until its handlers take it.
const Situation at_start_up = {.run = {.launch = {},
				       .signals = {.when = When::during_start_up},
				       .into_file_and_log = true}};
INSTANTIATE_TEST_SUITE_P(SignalAtStartUp, Dialogue, testing::ValuesIn(cases_of(at_start_up)),
			 case_name);

// While the program is blocked writing to a full pipe.
const Situation in_blocked_write = {
	.run = {.input = "abc\n",
		.launch = {.input = Input::endless, .output = Output::full_pipe}}};
INSTANTIATE_TEST_SUITE_P(BlockedWrite, Dialogue, testing::ValuesIn(cases_of(in_blocked_write)),
			 case_name);

// A signal that the parent ignores, as a supervisor may SIGTERM, or a shell
// SIGINT for a job in the background, stays ignored.
const Situation ignored_by_parent = {.parent_ignores = true};
INSTANTIATE_TEST_SUITE_P(IgnoredSignal, Dialogue, testing::ValuesIn(cases_of(ignored_by_parent)),
			 case_name);

// A signal that the parent blocks stays blocked, and pending, for the whole
// run.  So does any other that it blocks, sent in the dialogue or pending
// already as the program starts, while the program holds its own.
std::vector<Case> blocked_signals()
{
	std::vector<Case> cases = cases_of({.parent_blocks = true});
	cases.push_back(case_of({.name = "UserSignal",
				 .launch = {.input = Input::after_signal, .blocked = {SIGUSR1}},
				 .signals = {.when = When::once_asleep, .first = SIGUSR1}}));
	cases.push_back(case_of({.name = "UserSignalPendingAtStart",
				 .launch = {.blocked = {SIGUSR1}, .pending = {SIGUSR1}},
				 .signals = {}}));
	return cases;
}
INSTANTIATE_TEST_SUITE_P(BlockedSignal, Dialogue, testing::ValuesIn(blocked_signals()), case_name);

// Two signals that come together give one report, the first one's: sent
// during the start-up, both are pending when the program lets them in.
// The kernel hands pending signals over lowest number first (SIGTRAP and
// SIGFPE before any other), and SIGTERM has the highest, so it comes
// second here.
const Situation with_termination_second = {
	.run = {.launch = {}, .signals = {.when = When::during_start_up, .second = SIGTERM}},
	.except = SIGTERM};
INSTANTIATE_TEST_SUITE_P(TwoSignals, Dialogue, testing::ValuesIn(cases_of(with_termination_second)),
			 case_name);

// With standard error a full pipe, the report cannot be written: the
// signal sent again ends the run at once, and the report's alarm does not
// fire.
const Situation report_blocked = {
	.run = {.launch = {.input = Input::after_signal, .error_output = ErrorOutput::full_pipe}},
	.sent_twice = true};
INSTANTIATE_TEST_SUITE_P(ReportBlocked, Dialogue, testing::ValuesIn(cases_of(report_blocked)),
			 case_name);

// The same where another writer takes any room that standard error's
// reader makes: the report's write cannot hold the run either.
const Situation report_shared = {
	.run = {.launch = {.input = Input::after_signal, .error_output = ErrorOutput::shared_pipe}},
	.sent_twice = true};
INSTANTIATE_TEST_SUITE_P(ReportShared, Dialogue, testing::ValuesIn(cases_of(report_shared)),
			 case_name);

// With standard error drained a while after the signal, the report waits
// for it and arrives whole.
const Situation report_drained = {.run = {.launch = {.input = Input::after_signal,
						     .error_output = ErrorOutput::drained_pipe}}};
INSTANTIATE_TEST_SUITE_P(ReportDrained, Dialogue, testing::ValuesIn(cases_of(report_drained)),
			 case_name);

// Sent again while the report waits for that reader, the signal ends the
// run at once, without the report.
const Situation report_drained_twice = {
	.run = {.launch = {.input = Input::after_signal,
			   .error_output = ErrorOutput::drained_pipe}},
	.sent_twice = true};
INSTANTIATE_TEST_SUITE_P(ReportDrainedTwice, Dialogue,
			 testing::ValuesIn(cases_of(report_drained_twice)), case_name);

// A signal whose default action is to be ignored changes nothing.
// clang-format off
INSTANTIATE_TEST_SUITE_P(IgnoredByDefault, Dialogue, testing::Values(
	case_of({.name = "WindowChange", .signals = {.when = When::once_asleep, .first = SIGWINCH}}),
	case_of({.name = "ChildEnded", .signals = {.when = When::once_asleep, .first = SIGCHLD}})),
	case_name);
// clang-format on

// Sent once, the report waits its second for standard error, and no more,
// whatever else the parent blocked and sent, before the signal or during
// the wait; drained meanwhile, it arrives.  A SIGALRM that the parent
// blocked and that is pending does not cut the wait short.  During the
// start-up too, where libf2c's own handlers would wait for ever.
const Launch full_error = {.input = Input::after_signal, .error_output = ErrorOutput::full_pipe};
const Launch shared_error = {.input = Input::after_signal,
			     .error_output = ErrorOutput::shared_pipe};
const Launch blocked_trap = {
	.input = Input::after_signal, .error_output = ErrorOutput::full_pipe, .blocked = {SIGTRAP}};
const Launch blocked_trap_drained = {.input = Input::after_signal,
				     .error_output = ErrorOutput::drained_pipe,
				     .blocked = {SIGTRAP}};
const Launch blocked_alarm_drained = {.input = Input::after_signal,
				      .error_output = ErrorOutput::drained_pipe,
				      .blocked = {SIGALRM}};
const Launch full_error_at_start_up = {.error_output = ErrorOutput::full_pipe};
const Launch blocked_alarm = {
	.input = Input::after_signal, .error_output = ErrorOutput::full_pipe, .blocked = {SIGALRM}};
const Launch ignored_alarm = {
	.input = Input::after_signal, .error_output = ErrorOutput::full_pipe, .ignored = {SIGALRM}};
// clang-format off
INSTANTIATE_TEST_SUITE_P(ReportWaits, Dialogue, testing::Values(
	case_of({.name = "Once", .launch = full_error,
		 .signals = {.when = When::once_asleep, .first = SIGTERM}}),
	case_of({.name = "SharedOnce", .launch = shared_error,
		 .signals = {.when = When::once_asleep, .first = SIGTERM}}),
	// Blocked, the first does not act; the second comes in the dialogue.
	case_of({.name = "BlockedSignalPendingBefore", .launch = blocked_trap,
		 .signals = {.when = When::once_asleep, .first = SIGTRAP, .second = SIGTERM},
		 .second_comes = Comes::in_dialogue}),
	case_of({.name = "BlockedSignalDuring", .launch = blocked_trap,
		 .signals = {.when = When::once_asleep, .first = SIGTERM, .second = SIGTRAP,
			     .between = sent_again}}),
	case_of({.name = "BlockedSignalPendingDrained", .launch = blocked_trap_drained,
		 .signals = {.when = When::once_asleep, .first = SIGTRAP, .second = SIGTERM},
		 .second_comes = Comes::in_dialogue}),
	case_of({.name = "BlockedAlarmPendingDrained", .launch = blocked_alarm_drained,
		 .signals = {.when = When::once_asleep, .first = SIGALRM, .second = SIGTERM},
		 .second_comes = Comes::in_dialogue}),
	// Any other signal during the wait is held, and changes nothing.
	case_of({.name = "HangUpDuring", .launch = full_error,
		 .signals = {.when = When::once_asleep, .first = SIGTERM, .second = SIGHUP,
			     .between = sent_again}}),
	// A SIGALRM during the wait ends it at once, whatever the parent did.
	case_of({.name = "BlockedAlarmDuring", .launch = blocked_alarm,
		 .signals = {.when = When::once_asleep, .first = SIGTERM, .second = SIGALRM,
			     .between = sent_again}}),
	case_of({.name = "IgnoredAlarmDuring", .launch = ignored_alarm,
		 .signals = {.when = When::once_asleep, .first = SIGTERM, .second = SIGALRM,
			     .between = sent_again}}),
	case_of({.name = "InterruptAtStartUp", .launch = full_error_at_start_up,
		 .signals = {.when = When::during_start_up, .first = SIGINT}}),
	case_of({.name = "TerminationAtStartUp", .launch = full_error_at_start_up,
		 .signals = {.when = When::during_start_up, .first = SIGTERM}}),
	// Two pending at once came together: the second does not cut the wait.
	case_of({.name = "InterruptAndTerminationAtStartUp", .launch = full_error_at_start_up,
		 .signals = {.when = When::during_start_up, .first = SIGINT, .second = SIGTERM}})),
	case_name);

// Of two signals that end a run differently, the first decides how: with
// standard error full, the second ends the run at once, as the first asks.
// One that comes as the handler of the first lets signals in, before the
// report is written, came together with the first: the report is written.
INSTANTIATE_TEST_SUITE_P(TwoEndings, Dialogue, testing::Values(
	case_of({.name = "TerminationThenQuit", .launch = full_error,
		 .signals = {.when = When::once_asleep, .first = SIGTERM, .second = SIGQUIT,
			     .between = sent_again}}),
	case_of({.name = "QuitThenTermination", .launch = full_error,
		 .signals = {.when = When::once_asleep, .first = SIGQUIT, .second = SIGTERM,
			     .between = sent_again}}),
	case_of({.name = "InterruptThenFloatingPoint", .launch = full_error,
		 .signals = {.when = When::once_asleep, .first = SIGINT, .second = SIGFPE,
			     .between = sent_again}}),
	case_of({.name = "TerminationThenInterruptAsLetIn",
		 .signals = {.when = When::once_asleep, .first = SIGTERM, .second = SIGINT,
			     .second_as_let_in = true}}),
	case_of({.name = "InterruptThenTerminationAsLetIn",
		 .signals = {.when = When::once_asleep, .first = SIGINT, .second = SIGTERM,
			     .second_as_let_in = true}}),
	case_of({.name = "QuitThenTerminationAsLetIn",
		 .signals = {.when = When::once_asleep, .first = SIGQUIT, .second = SIGTERM,
			     .second_as_let_in = true}})),
	case_name);
// clang-format on

// Why the case cannot be tried here, or "".
std::string premise_broken(const Case &c)
{
	if ((c.launch.input == Input::closed && !stays_closed(0)) ||
	    (c.launch.output == Output::closed && !stays_closed(1)))
		return "a descriptor closed for the program does not stay closed here: a library "
		       "preloaded into every program, or the loader of an emulator, opens it";
	if (c.signals.when == When::during_start_up && c.signals.second != 0 &&
	    !takes_first_of_two(c.signals.first, c.signals.second))
		return "two signals pending at once do not reach a program here in the kernel's "
		       "order: an emulator reorders or mishandles them";
	// An emulator may let a signal that the handler's mask blocks act
	// during the report's wait, as qemu-user does for riscv64, and write no
	// note at an abort to tell it by; a program of the probes' own keeps
	// such a signal held there, so no probe can say it, and a cross build
	// does not try it.
	const int second = c.signals.second;
	if (second != 0 && second != SIGALRM && !is_reported_signal(second) && cross_built)
		return "a cross build runs the program under an emulator, which may let a signal "
		       "that the handler's mask blocks act during the report's wait";
	for (int number : c.launch.blocked)
		if (!keeps_blocked_pending(number))
			return "a signal blocked by the parent does not stay pending in a program "
			       "here: an emulator mishandles it";
	if ((c.launch.error_output == ErrorOutput::full_pipe ||
	     c.launch.error_output == ErrorOutput::shared_pipe) &&
	    c.end_signal == SIGABRT && !emulator_abort_note().empty())
		return "the emulator writes a note of its own on standard error at an abort, and "
		       "waits for ever on the full pipe";
	return "";
}

// The case by what the run did, as the alarm watch noted it: a second
// signal that reached the handler before the report's write came together
// with the first, and a run that the machine held past the report's
// patience before that write ends without the report.  On a machine that
// holds nothing, the case as it stands.
Case as_noted(Case c, const Outcome &run)
{
	if (c.second_early && run.entered_before_report >= 2)
		c = *c.second_early;
	if (!held_by_machine(run))
		return c;
	if (c.held && run.alarm_before_report)
		return *c.held;
	// Held once the write had begun: the alarm may cut the wait for the
	// reader, or fire as the run ends.
	c.may_wait_for_alarm = true;
	c.report_may_be_lost = c.report_may_be_lost || c.not_before.count() > 0;
	c.not_before = {};
	return c;
}

}  // namespace
