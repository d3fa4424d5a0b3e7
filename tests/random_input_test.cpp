// Random answers and signals at random moments, through the built program:
// whatever comes, the run ends, and what it writes is what the manual page
// says of that input.
#include <gtest/gtest.h>

#include <bitset>
#include <csignal>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ending_rules.h"
#include "lines.h"
#include "run.h"
#include "skip_where_libf2c_faulty.h"
#include "text.h"

namespace {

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

// The manual page's rules, written from it and not from the program: what
// a run on the input writes, and its status.
struct Documented {
	std::string out, err;
	int exit_code = 0;
};

// What an answer line reads as: a number, an unreadable answer, or, for a
// last line without its line end whose field the input ends inside, the
// end of the input.
enum class Reading : std::uint8_t { number, unreadable, end_of_input };

Reading reading_of(const std::string &line, bool has_line_end, int &value)
{
	// Only the first five characters are read; blanks are ignored; a sign
	// may come before the digits; a comma, or the line end, ends the
	// number early; anything else is unreadable.
	bool had_sign = false, negative = false, digits = false, bad = false, comma = false;
	value = 0;
	for (char c : line.substr(0, 5)) {
		if (c == ',') {
			comma = true;
			break;
		}
		if (c == ' ')
			continue;
		if ((c == '+' || c == '-') && !had_sign && !digits) {
			had_sign = true;
			negative = c == '-';
		} else if (c >= '0' && c <= '9') {
			digits = true;
			value = value * 10 + (c - '0');
		} else {
			bad = true;
			break;
		}
	}
	if (negative)
		value = -value;
	if (has_line_end)
		return bad ? Reading::unreadable : Reading::number;
	// Without its line end, a last line of five characters or more, or a
	// good number ended by a comma, is rejected once; a shorter one is the
	// end of the input.
	return line.size() >= 5 || (comma && !bad) ? Reading::unreadable : Reading::end_of_input;
}

Documented documented_run(const std::string &input)
{
	Documented run{.out = prompt};
	size_t at = 0;
	while (at < input.size()) {
		size_t end = input.find('\n', at);
		bool has_line_end = end != std::string::npos;
		std::string line = input.substr(at, has_line_end ? end - at : std::string::npos);
		at = has_line_end ? end + 1 : input.size();
		int value = 0;
		Reading reading = reading_of(line, has_line_end, value);
		if (reading == Reading::end_of_input)
			break;
		if (reading == Reading::number && value >= 1 && value <= 32767) {
			std::string base10 = std::to_string(value);
			run.out += report(
				std::string(5 - base10.size(), ' ') + base10,
				std::bitset<15>(static_cast<unsigned long>(value)).to_string());
			return run;
		}
		run.out += rejected + prompt;
	}
	Finish finish = finish_of({.reached = Reached::end_of_input});
	run.err = finish.err;
	run.exit_code = finish.exit_code;
	return run;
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

INSTANTIATE_TEST_SUITE_P(Shard, RandomInput, testing::Range<size_t>(0, shards));

// Checks a dialogue of endless unreadable answers that a signal ended, as
// the model says it ends; returns a failure or "".
std::string check_signalled(const Ending &ending, const Outcome &run)
{
	// Every complete line is the prompt or the error line, in turn; the
	// last one may be cut short where a buffer of output ended.
	size_t at = 0;
	for (bool prompting = true;; prompting = !prompting) {
		const std::string &line = prompting ? prompt : rejected;
		if (run.out.compare(at, line.size(), line) == 0) {
			at += line.size();
			continue;
		}
		std::string rest = run.out.substr(at);
		if (rest.find('\n') != std::string::npos || !line.starts_with(rest))
			return "line " +
			       testing::PrintToString(rest.substr(0, rest.find('\n') + 1)) +
			       " where " + testing::PrintToString(line) + " belongs";
		break;
	}

	if (run.err != ending.report)
		return "standard error " + testing::PrintToString(run.err);
	if (run.signal != ending.end_signal || run.exit_code != ending.exit_code)
		return "exit status " + std::to_string(run.exit_code) + ", signal " +
		       std::to_string(run.signal);
	return "";
}

class RandomSignals : public SkippedWhereLibf2cIsFaulty<testing::TestWithParam<EndingSignal>> {};

TEST_P(RandomSignals, NeverBreakALineNorHang)
{
	const EndingSignal &ending = GetParam();
	std::mt19937 random(20261218);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
	std::uniform_int_distribution<int> microseconds(0, 20000);
	for (int n = 0; n < 100; n++) {
		Signals signal = {.when = When::after_output,
				  .first = ending.number,
				  .after_output = std::chrono::microseconds(microseconds(random))};
		const Launch endless = {.input = Input::endless};
		Outcome run = run_dec2bin("abc\n", endless, signal);
		std::string failure = check_signalled(
			ending_of(endless, {{ending.number, Comes::in_dialogue}}), run);
		ASSERT_EQ(failure, "")
			<< signal.after_output.count() << " us after the first output; exit "
			<< run.exit_code << ", signal " << run.signal << ", " << run.out.size()
			<< " bytes out";
	}
}

INSTANTIATE_TEST_SUITE_P(EachSignal, RandomSignals, testing::ValuesIn(ending_signals),
			 testing::PrintToStringParamName());

}  // namespace
