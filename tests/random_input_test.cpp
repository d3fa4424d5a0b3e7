// Random answers and signals at random moments, through the built program:
// whatever comes, the run ends, and what it writes is what the manual page
// says of that input.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "answers.h"
#include "beside.h"
#include "ending_rules.h"
#include "lines.h"
#include "run.h"
#include "skip_where_libf2c_faulty.h"
#include "text.h"

namespace {

// What a run on the input writes, and its status, as the model says.
struct Documented {
	std::string out, err;
	int exit_code = 0;
};

// Defined after the tests.
std::string random_input(std::mt19937 &random);
Documented documented_run(const std::string &input);
const std::vector<std::string> &random_inputs();
std::string check_signalled(const Ending &ending, const Outcome &run);

constexpr size_t shards = 8;

// The inputs must reach both endings, or the test proves little.
TEST(RandomInputs, ReachBothEndings)
{
	int accepted = 0, ended = 0;
	for (const std::string &input : random_inputs())
		(documented_run(input).exit_code == 0 ? accepted : ended)++;
	EXPECT_GT(accepted, 40);
	EXPECT_GT(ended, 40);
}

class RandomInput : public SkippedWhereLibf2cIsFaulty<testing::TestWithParam<size_t>> {};

TEST_P(RandomInput, EveryRunFollowsTheDialogue)
{
	const std::vector<std::string> &inputs = random_inputs();
	// GoogleTest shows where two texts of several lines part.
	for (size_t n = GetParam(); n < inputs.size(); n += shards) {
		const Documented wanted = documented_run(inputs[n]);
		Outcome run = run_dec2bin(inputs[n]);
		const std::string input = "input: " + testing::PrintToString(inputs[n]);
		ASSERT_EQ(run.signal, 0) << input;
		ASSERT_EQ(run.out, wanted.out) << input;
		ASSERT_EQ(run.err, wanted.err) << input;
		ASSERT_EQ(run.exit_code, wanted.exit_code) << input;
	}
}

TEST_P(RandomInput, DoesWhatTheReferenceDoes)
{
	std::string missing = reference_missing();
	if (!missing.empty())
		GTEST_SKIP() << missing;
	EXPECT_EQ(first_difference(random_inputs(), GetParam(), shards), "");
}

INSTANTIATE_TEST_SUITE_P(Shard, RandomInput, testing::Range<size_t>(0, shards));

class RandomSignals : public SkippedWhereLibf2cIsFaulty<testing::TestWithParam<ReportedSignal>> {};

TEST_P(RandomSignals, NeverBreakALineNorHang)
{
	const ReportedSignal &ending = GetParam();
	std::mt19937 random(20261218);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
	std::uniform_int_distribution<int> microseconds(0, 20000);
	for (int n = 0; n < 100; n++) {
		Signals signal = {.when = When::after_output,
				  .first = ending.number,
				  .after_output = std::chrono::microseconds(microseconds(random))};
		const Launch endless = {.input = Input::endless};
		Outcome run = run_dec2bin("abc\n", endless, signal);
		// A run that the machine held past the report's patience before
		// its write ends without the report, and only such a run.
		Ending wanted = ending_of(endless, {{ending.number, Comes::in_dialogue}});
		if (held_by_machine(run) && run.alarm_before_report)
			wanted = held_past_patience(wanted);
		std::string failure = check_signalled(wanted, run);
		ASSERT_EQ(failure, "")
			<< signal.after_output.count() << " us after the first output; exit "
			<< run.exit_code << ", signal " << run.signal << ", " << run.out.size()
			<< " bytes out";
	}
}

INSTANTIATE_TEST_SUITE_P(EachSignal, RandomSignals, testing::ValuesIn(reported_signals),
			 testing::PrintToStringParamName());

// An input of up to eight lines of up to eight characters, a few of
// 5,000, over the characters that an answer may hold, digits and blanks
// the likeliest; the last line ends without its line end half the time.
std::string random_input(std::mt19937 &random)
{
	static const std::string alphabet = std::string("0123456789 +-,a.\t\r\0", 19) + "1111111  ";
	std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
	std::uniform_int_distribution<int> lines(0, 8), length(0, 8), percent(0, 99);

	std::string input;
	int count = lines(random);
	for (int n = 0; n < count; n++) {
		int size = percent(random) < 3 ? 5000 : length(random);
		for (int k = 0; k < size; k++)
			input += alphabet[pick(random)];
		if (n + 1 < count || percent(random) < 50)
			input += '\n';
	}
	return input;
}

Documented documented_run(const std::string &input)
{
	Transcript t = transcript_of(input);
	Finish finish = finish_of({.reached = t.reached});
	return {.out = t.out, .err = finish.err, .exit_code = finish.exit_code};
}

// The inputs, from a fixed seed, so that a failing input comes back on
// every run.  They are tried in shards, each a test of its own, so that
// no one test holds much of the run under an emulator.
const std::vector<std::string> &random_inputs()
{
	static const std::vector<std::string> inputs = [] {
		std::mt19937 random(20261218);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
		constexpr int count = 400;
		std::vector<std::string> made;
		made.reserve(count);
		for (int n = 0; n < count; n++)
			made.push_back(random_input(random));
		return made;
	}();
	return inputs;
}
// Checks a dialogue of endless unreadable answers that a signal ended, as
// the model says it ends; returns a failure or "".  What standard output
// holds is the dialogue's transcript, cut where a buffer of it ended, even
// inside a line.
std::string check_signalled(const Ending &ending, const Outcome &run)
{
	const std::string answers =
		lines_of("abc\n", static_cast<int>(run.out.size() / rejected.size()) + 2);
	const std::string transcript = transcript_of(answers).out;
	if (!transcript.starts_with(run.out))
		return "standard output " + testing::PrintToString(run.out.substr(0, 200)) +
		       "..., not a beginning of the dialogue";
	if (run.err != ending.report)
		return "standard error " + testing::PrintToString(run.err);
	if (run.signal != ending.end_signal || run.exit_code != ending.exit_code)
		return "exit status " + std::to_string(run.exit_code) + ", signal " +
		       std::to_string(run.signal);
	return "";
}

}  // namespace
